#pragma once

#include "catalogue/list_model_services.h"
#include "catalogue/server.h"
#include "catalogue/server_sort.h"
#include "platform/observable.h"
#include "ui/kit/list_row.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::locations {

// The parts of a row every location list draws: key, flag, display name and star.
kit::ListRow locationRow(const catalogue::Server& server);

// What the country and city list states share: they are made through create(), so their
// model can hold them weakly as its row delegate, and they rebuild their rows whenever the
// model publishes a new list or a new order. `State` names `LocationListState<State>` a
// friend and has a `Services` constructor, a `start()` and a `rebuildRows()`.
template <typename State>
class LocationListState : public catalogue::ContentUpdateDelegate,
                          public std::enable_shared_from_this<State> {
  public:
    platform::Observable<kit::ListRows> rows;
    platform::Observable<std::string> fieldText;

    // `S` only defers naming State's services until State is complete.
    template <typename S = State>
    static std::shared_ptr<State> create(typename S::Services services) {
        std::shared_ptr<State> state(new State(std::move(services)));
        state->start();
        return state;
    }

  protected:
    // Becomes the model's row delegate, starts the model's notification observers and
    // rebuilds the rows on each new list or order.
    template <typename Model>
    void followModel(Model& model) {
        std::weak_ptr<State> weak = this->weak_from_this();
        model.setDelegate(weak);
        model.addObservers();
        // A state that can take the new list as published skips copying it back out.
        content_ = model.content.observe([weak](const auto& content) {
            auto self = weak.lock();
            if (!self) return;
            if constexpr (requires { self->rebuildRows(content); }) {
                self->rebuildRows(content);
            } else {
                self->rebuildRows();
            }
        });
        sort_ = model.sortDescriptors.observe([weak](const auto&) {
            if (auto self = weak.lock()) self->rebuildRows();
        });
    }

  private:
    platform::Observable<std::optional<std::vector<catalogue::ServerPtr>>>::Subscription content_;
    platform::Observable<catalogue::SortDescriptors>::Subscription sort_;
};

}  // namespace qox::locations
