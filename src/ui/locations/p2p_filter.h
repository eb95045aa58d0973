#pragma once

#include "catalogue/countries_model.h"
#include "core/event_tracker.h"

namespace qox::locations {

// Whether the model's P2P filter (entry 0) is on; off when the model has no such entry.
bool p2pFilterOn(catalogue::LocationListModel& model);

// The filter sheet's choice on a country list: the P2P entry follows it (when the model has
// one), the model filters again, and the event lists the names of the filters now on.
void chooseP2PFilter(catalogue::CountriesModel& model, bool on, core::EventTracker* tracker);

}  // namespace qox::locations
