/*
 * Converts location records to and from JSON and gives access to some Server fields by key name.
 * The decoders use the helpers at the top, which check presence and type and throw through fail()
 * on a mismatch. Nested values such as a shortcut or its colour are converted by the JSON library
 * calling back into the functions here. Server and Shortcut are decoded into a local object that
 * is moved to the target at the end, so a failure leaves the target as it was.
 */
#include "catalogue/server.h"

#include <mutex>
#include <random>

namespace qox::catalogue {

namespace {

using Json = nlohmann::json;

// Throws the JSON library's own exception type, so a handler for Json::exception catches these
// failures together with the library's. The value is passed along as the error's context.
[[noreturn]] void fail(const Json& value, const std::string& what) {
    throw Json::other_error::create(501, what, &value);
}

// The result refers into `object` and is valid only while that object lives and keeps the member.
const Json& member(const Json& object, const char* key) {
    if (!object.is_object()) {
        fail(object, "record is not an object");
    }
    auto found = object.find(key);
    if (found == object.end()) {
        fail(object, std::string("missing \"") + key + "\"");
    }
    return *found;
}

// Optional members may be absent or null.
const Json* optionalMember(const Json& object, const char* key) {
    if (!object.is_object()) {
        fail(object, "record is not an object");
    }
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::int64_t asInt(const Json& value, const char* key) {
    // The library's parser holds non-negative integers as unsigned, so this branch is the usual
    // one. The limit is tested before the cast: 9223372036854775808 is rejected here, where the
    // cast would turn it negative.
    if (value.is_number_unsigned()) {
        auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(value, std::string("\"") + key + "\" out of range");
        }
        return static_cast<std::int64_t>(raw);
    }
    if (!value.is_number_integer()) {
        fail(value, std::string("\"") + key + "\" is not an integer");
    }
    return value.get<std::int64_t>();
}

bool asBool(const Json& value, const char* key) {
    if (!value.is_boolean()) {
        fail(value, std::string("\"") + key + "\" is not a Boolean");
    }
    return value.get<bool>();
}

std::string asText(const Json& value, const char* key) {
    if (!value.is_string()) {
        fail(value, std::string("\"") + key + "\" is not a text");
    }
    return value.get<std::string>();
}

double asDouble(const Json& value, const char* key) {
    // Integers pass this test too, so a colour component stored as 1 reads as 1.0.
    if (!value.is_number()) {
        fail(value, std::string("\"") + key + "\" is not a number");
    }
    return value.get<double>();
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
    const Json* value = optionalMember(object, key);
    return value ? std::optional(asText(*value, key)) : std::nullopt;
}

}  // namespace

const std::array<Shortcut::BackgroundColor, 9>& Shortcut::palette() {
    // Built once, at the first call; initialisation of a local static is thread-safe. Components
    // from 0 to 255 are scaled to the range 0 to 1, so 69 becomes about 0.27.
    static const std::array<BackgroundColor, 9> colors = [] {
        constexpr int kComponents[9][3] = {{9, 69, 49},    {16, 120, 150}, {130, 147, 86},
                                           {60, 100, 120}, {67, 171, 201}, {181, 198, 137},
                                           {188, 161, 54}, {194, 87, 26},  {154, 38, 23}};
        std::array<BackgroundColor, 9> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = {kComponents[i][0] / 255.0, kComponents[i][1] / 255.0,
                      kComponents[i][2] / 255.0};
        }
        return out;
    }();
    return colors;
}

Shortcut::BackgroundColor Shortcut::randomPaletteColor() {
    // Each thread has its own generator, seeded at its first call, so concurrent callers need no
    // lock.
    thread_local std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive, hence the - 1: nine colours give indices 0 to 8.
    std::uniform_int_distribution<std::size_t> pick(0, palette().size() - 1);
    return palette()[pick(random)];
}

// These names are spelled out again in valueForKey and setValueForKey; a new key has to be added
// in all three places.
const std::array<std::string_view, 7>& Server::keyNames() {
    static const std::array<std::string_view, 7> names = {
        "code", "name", "latency", "favorite", "p2p", "priority", "quantumResistant"};
    return names;
}

Server::Server(std::string id, std::string name, ServerType type, std::string code)
    : id(std::move(id)), type(type), code(std::move(code)), name(std::move(name)) {}

std::optional<Server::KeyValue> Server::valueForKey(std::string_view key) const {
    if (key == "code") return KeyValue(code);
    if (key == "name") return KeyValue(name);
    if (key == "latency") return KeyValue(latency);
    if (key == "favorite") return KeyValue(favorite);
    if (key == "p2p") return KeyValue(p2p);
    if (key == "priority") return KeyValue(priority);
    if (key == "quantumResistant") return KeyValue(quantumResistant);
    return std::nullopt;
}

bool Server::setValueForKey(std::string_view key, const KeyValue& value) {
    auto assign = [&value](auto& field) {
        using Field = std::decay_t<decltype(field)>;
        // The variant must hold exactly the field's type, as nothing is converted: a text given
        // for "favorite" returns false and leaves the field unchanged.
        if (const auto* typed = std::get_if<Field>(&value)) {
            field = *typed;
            return true;
        }
        return false;
    };
    if (key == "code") return assign(code);
    if (key == "name") return assign(name);
    if (key == "latency") return assign(latency);
    if (key == "favorite") return assign(favorite);
    if (key == "p2p") return assign(p2p);
    if (key == "priority") return assign(priority);
    if (key == "quantumResistant") return assign(quantumResistant);
    return false;
}

void to_json(Json& json, ServerType type) {
    json = static_cast<std::int64_t>(type);
}

void from_json(const Json& json, ServerType& type) {
    const std::int64_t raw = asInt(json, "type");
    // Tested before the cast, so a number outside 0 to 4 cannot become a ServerType. A new
    // enumerator above 4 needs this limit raised, or its records will fail to load.
    if (raw < 0 || raw > 4) {
        fail(json, "unknown location type");
    }
    type = static_cast<ServerType>(raw);
}

void to_json(Json& json, const DataCenter& record) {
    json = {{"id", record.id}, {"latency", record.latency}};
    // An unset optional writes no key, and optionalText reads a missing key back as unset, so the
    // state survives a round trip.
    if (record.ip) json["ip"] = *record.ip;
    if (record.hostname) json["hostname"] = *record.hostname;
}

void from_json(const Json& json, DataCenter& record) {
    record.id = asInt(member(json, "id"), "id");
    record.latency = asInt(member(json, "latency"), "latency");
    record.ip = optionalText(json, "ip");
    record.hostname = optionalText(json, "hostname");
}

void to_json(Json& json, Shortcut::Type type) {
    switch (type) {
        case Shortcut::Type::Shortcut:
            json = "Shortcut";
            return;
        case Shortcut::Type::Country:
            json = "Country";
            return;
        case Shortcut::Type::Link:
            json = "Link";
            return;
    }
    // Only a value outside the three enumerators gets here; the fallback text is one that
    // from_json accepts.
    json = "Country";
}

void from_json(const Json& json, Shortcut::Type& type) {
    const std::string text = asText(json, "type");
    if (text == "Shortcut") {
        type = Shortcut::Type::Shortcut;
    } else if (text == "Country") {
        type = Shortcut::Type::Country;
    } else if (text == "Link") {
        type = Shortcut::Type::Link;
    } else {
        fail(json, "unknown shortcut type");
    }
}

void to_json(Json& json, const Shortcut::BackgroundColor& color) {
    json = {{"red", color.red}, {"green", color.green}, {"blue", color.blue}};
}

void from_json(const Json& json, Shortcut::BackgroundColor& color) {
    color.red = asDouble(member(json, "red"), "red");
    color.green = asDouble(member(json, "green"), "green");
    color.blue = asDouble(member(json, "blue"), "blue");
}

void to_json(Json& json, const Shortcut& record) {
    // Discards whatever `json` held before, so no old key remains for an optional that is now
    // unset.
    json = Json::object();
    if (record.url) json["url"] = *record.url;
    if (record.country) json["country"] = *record.country;
    if (record.id) json["id"] = *record.id;
    if (record.slug) json["slug"] = *record.slug;
    if (record.availableCountries) json["availableCountries"] = *record.availableCountries;
    json["type"] = record.type;
    json["color"] = record.color;
    if (record.consent) json["consent"] = *record.consent;
}

void from_json(const Json& json, Shortcut& record) {
    Shortcut decoded;
    decoded.url = optionalText(json, "url");
    decoded.country = optionalText(json, "country");
    if (const auto* id = optionalMember(json, "id")) decoded.id = asInt(*id, "id");
    decoded.slug = optionalText(json, "slug");
    decoded.availableCountries = optionalText(json, "availableCountries");
    // A missing or null type keeps the member's default, while an unknown text still throws.
    if (const auto* type = optionalMember(json, "type")) decoded.type = type->get<Shortcut::Type>();
    if (const auto* consent = optionalMember(json, "consent")) {
        decoded.consent = asBool(*consent, "consent");
    }
    const auto* color = optionalMember(json, "color");
    // Without a stored colour, decoding the same text twice can give two different colours. The
    // choice becomes fixed once the record is written, since to_json writes the colour
    // unconditionally.
    decoded.color =
        color ? color->get<Shortcut::BackgroundColor>() : Shortcut::randomPaletteColor();
    record = std::move(decoded);
}

void to_json(Json& json, const Server& record) {
    // The servers, hosts and dataCenters lists are not written, so they are lost in a round trip.
    // The keys must stay the same as those from_json reads; note "is_virtual" and "is_streaming",
    // which differ from their field names.
    json = {{"id", record.id},
            {"type", record.type},
            {"host", record.host},
            {"code", record.code},
            {"name", record.name},
            {"latency", record.latency},
            {"favorite", record.favorite},
            {"p2p", record.p2p},
            {"priority", record.priority},
            {"ip", record.ip},
            {"quantumResistant", record.quantumResistant},
            {"is_virtual", record.isVirtual},
            {"is_streaming", record.isStreaming}};
    if (record.shortcut) json["shortcut"] = *record.shortcut;
    // An unset list writes no key and an empty one writes []; from_json keeps the two apart.
    if (record.protocols) {
        auto& list = json["protocols"] = Json::array();
        for (auto protocol : *record.protocols) {
            list.push_back(static_cast<std::int64_t>(protocol));
        }
    }
}

Server storedForm(const Server& record) {
    // Works on a copy, so the caller's record keeps its lists.
    Server stored = record;
    stored.servers.reset();
    stored.hosts.reset();
    stored.dataCenters.reset();
    return stored;
}

void from_json(const Json& json, Server& record) {
    Server decoded;
    // The members from here to "favorite" are required: a missing one throws in member(), and a
    // null one fails its type check.
    decoded.id = asText(member(json, "id"), "id");
    decoded.ip = asText(member(json, "ip"), "ip");
    decoded.host = asText(member(json, "host"), "host");
    decoded.type = member(json, "type").get<ServerType>();
    decoded.code = asText(member(json, "code"), "code");
    decoded.name = asText(member(json, "name"), "name");
    decoded.latency = asInt(member(json, "latency"), "latency");
    decoded.favorite = asBool(member(json, "favorite"), "favorite");
    // From here on a missing or null member takes a default, but one of the wrong type still
    // throws.
    const auto* p2p = optionalMember(json, "p2p");
    decoded.p2p = p2p ? asBool(*p2p, "p2p") : false;
    // Records written before the flag existed were all virtual-capable entries.
    const auto* isVirtual = optionalMember(json, "is_virtual");
    decoded.isVirtual = isVirtual ? asBool(*isVirtual, "is_virtual") : true;
    const auto* streaming = optionalMember(json, "is_streaming");
    decoded.isStreaming = streaming ? asBool(*streaming, "is_streaming") : false;
    const auto* priority = optionalMember(json, "priority");
    decoded.priority = priority ? asInt(*priority, "priority") : 0;
    const auto* quantum = optionalMember(json, "quantumResistant");
    decoded.quantumResistant = quantum ? asBool(*quantum, "quantumResistant") : false;
    if (const auto* shortcut = optionalMember(json, "shortcut")) {
        decoded.shortcut = shortcut->get<Shortcut>();
    }
    if (const auto* protocols = optionalMember(json, "protocols")) {
        if (!protocols->is_array()) {
            fail(*protocols, "\"protocols\" is not an array");
        }
        std::vector<VPNProtocol> list;
        for (const auto& element : *protocols) {
            auto protocol =
                core::PreservedPreferences::protocolFromRaw(asInt(element, "protocols"));
            // One unknown protocol number rejects the whole record; it is not skipped, so a stored
            // list is read in full or not at all.
            if (!protocol) {
                fail(element, "unknown protocol");
            }
            list.push_back(*protocol);
        }
        decoded.protocols = std::move(list);
    }
    // Reached only when everything above has decoded. The target is replaced as a whole, so fields
    // not read from the JSON take the values of a fresh Server.
    record = std::move(decoded);
}

void from_json(const Json& json, LocalJsonCountry& record) {
    record.priority = asInt(member(json, "priority"), "priority");
    record.p2p = asBool(member(json, "is_p2p"), "is_p2p");
    // Missing flags stay unset here, where the Server decoder would choose a default, so a caller
    // can tell "not stated" from a stated false. "priority" and "is_p2p" are required.
    const auto* quantum = optionalMember(json, "is_quantum_resistant");
    record.quantumResistant =
        quantum ? std::optional(asBool(*quantum, "is_quantum_resistant")) : std::nullopt;
    const auto* streaming = optionalMember(json, "is_streaming");
    record.isStreaming =
        streaming ? std::optional(asBool(*streaming, "is_streaming")) : std::nullopt;
}

}  // namespace qox::catalogue
