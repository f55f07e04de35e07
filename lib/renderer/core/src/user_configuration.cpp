/*
 * Converts the user configuration to and from JSON and brings its values into range.
 * ConfigurationJSON::read parses a stream and gives the "configuration" object to fromJson, which
 * lays the keys it finds over the defaults; write goes the other way through toJson. Enums are
 * stored by name, using one table of rows per type for both directions. Reading does not clamp, so
 * validate is a separate step for the caller.
 */
#include "lumra/core/user_configuration.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>

namespace Lumra {

namespace {

// Row order matters: the first row is the fallback for both directions, so moving it changes what
// unknown values turn into.
template <typename E>
using Rows = std::vector<std::pair<E, const char*>>;

template <typename E>
void enumToJson(nlohmann::json& j, E v, const Rows<E>& rows) {
    for (const auto& [value, name] : rows) {
        if (value == v) {
            j = name;
            return;
        }
    }
    // A value without a row is written under the first row's name, so the output still holds a
    // name that can be read back.
    j = rows.front().second;
}

template <typename E>
void enumFromJson(const nlohmann::json& j, E& v, const Rows<E>& rows) {
    for (const auto& [value, name] : rows) {
        // Comparing as JSON values means that a number or null simply matches no row, where a
        // string conversion would throw.
        if (j == nlohmann::json(name)) {
            v = value;
            return;
        }
    }
    // An unknown name is not an error: an unlisted graphicsAPI string becomes D3D12, the first row
    // of its table. Only a missing key keeps the default from UserConfiguration.
    v = rows.front().first;
}

using U = UserConfiguration;

// Built once on first use; function-local statics are safe against concurrent first use.
const Rows<U::GraphicsAPI>& graphicsAPIRows() {
    static const Rows<U::GraphicsAPI> rows = {{U::GraphicsAPI::D3D12, "D3D12"},
                                              {U::GraphicsAPI::Vulkan, "Vulkan"},
                                              {U::GraphicsAPI::Metal, "Metal"},
                                              {U::GraphicsAPI::Automatic, "Automatic"}};
    return rows;
}
const Rows<U::Resolution>& resolutionRows() {
    static const Rows<U::Resolution> rows = {{U::Resolution::Original, "Original"},
                                             {U::Resolution::WindowIntegerScale, "WindowIntegerScale"},
                                             {U::Resolution::Manual, "Manual"}};
    return rows;
}
const Rows<U::Antialiasing>& antialiasingRows() {
    // None comes first, so an unrecognised antialiasing name turns multisampling off.
    static const Rows<U::Antialiasing> rows = {{U::Antialiasing::None, "None"},
                                               {U::Antialiasing::MSAA2X, "MSAA2X"},
                                               {U::Antialiasing::MSAA4X, "MSAA4X"},
                                               {U::Antialiasing::MSAA8X, "MSAA8X"}};
    return rows;
}
const Rows<U::Filtering>& filteringRows() {
    static const Rows<U::Filtering> rows = {{U::Filtering::Nearest, "Nearest"},
                                            {U::Filtering::Linear, "Linear"},
                                            {U::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"}};
    return rows;
}
const Rows<U::AspectRatio>& aspectRatioRows() {
    static const Rows<U::AspectRatio> rows = {{U::AspectRatio::Original, "Original"},
                                              {U::AspectRatio::Expand, "Expand"},
                                              {U::AspectRatio::Manual, "Manual"}};
    return rows;
}
const Rows<U::Upscale2D>& upscale2DRows() {
    static const Rows<U::Upscale2D> rows = {
        {U::Upscale2D::Original, "Original"}, {U::Upscale2D::ScaledOnly, "ScaledOnly"}, {U::Upscale2D::All, "All"}};
    return rows;
}
const Rows<U::RefreshRate>& refreshRateRows() {
    static const Rows<U::RefreshRate> rows = {{U::RefreshRate::Original, "Original"},
                                              {U::RefreshRate::Display, "Display"},
                                              {U::RefreshRate::Manual, "Manual"}};
    return rows;
}
const Rows<U::InternalColorFormat>& internalColorFormatRows() {
    static const Rows<U::InternalColorFormat> rows = {{U::InternalColorFormat::Standard, "Standard"},
                                                      {U::InternalColorFormat::High, "High"},
                                                      {U::InternalColorFormat::Automatic, "Automatic"}};
    return rows;
}
const Rows<U::HardwareResolve>& hardwareResolveRows() {
    static const Rows<U::HardwareResolve> rows = {{U::HardwareResolve::Disabled, "Disabled"},
                                                  {U::HardwareResolve::Enabled, "Enabled"},
                                                  {U::HardwareResolve::Automatic, "Automatic"}};
    return rows;
}

// Works for enumerators numbered from 0 up to high: with high 2, a stored 7 becomes 2 and -1
// becomes 0.
template <typename E>
E clampEnum(E v, int high) {
    return static_cast<E>(std::clamp(static_cast<int>(v), 0, high));
}

// A missing key leaves the field as it was, which lets fromJson start from defaults. A value that
// cannot be converted throws, and ConfigurationJSON::read catches it. A fraction read into an int
// is cut, so 2.7 gives 2.
template <typename T>
void take(const nlohmann::json& object, const char* key, T& field) {
    auto it = object.find(key);
    if (it != object.end()) field = it->template get<T>();
}

// Booleans must be JSON booleans; the library's own conversion would accept numbers.
void takeBool(const nlohmann::json& object, const char* key, bool& field) {
    auto it = object.find(key);
    if (it == object.end()) return;
    // Throws the library's own type error, so that callers handle it together with those from get.
    if (!it->is_boolean())
        throw nlohmann::json::type_error::create(302, std::string("type must be boolean, but is ") + it->type_name(),
                                                 &*it);
    field = it->get<bool>();
}

} // namespace

// Defines the conversion pair that the JSON library finds by argument-dependent lookup. The
// functions must therefore stay in Lumra, the namespace enclosing the enums, and outside the
// unnamed one above. Each pair shares a single table, so written names and accepted names cannot
// drift apart.
#define LUMRA_ENUM_JSON(Type, rows)                                                                 \
    void to_json(nlohmann::json& j, UserConfiguration::Type v) { enumToJson(j, v, rows()); }      \
    void from_json(const nlohmann::json& j, UserConfiguration::Type& v) { enumFromJson(j, v, rows()); }
LUMRA_ENUM_JSON(GraphicsAPI, graphicsAPIRows)
LUMRA_ENUM_JSON(Resolution, resolutionRows)
LUMRA_ENUM_JSON(Antialiasing, antialiasingRows)
LUMRA_ENUM_JSON(Filtering, filteringRows)
LUMRA_ENUM_JSON(AspectRatio, aspectRatioRows)
LUMRA_ENUM_JSON(Upscale2D, upscale2DRows)
LUMRA_ENUM_JSON(RefreshRate, refreshRateRows)
LUMRA_ENUM_JSON(InternalColorFormat, internalColorFormatRows)
LUMRA_ENUM_JSON(HardwareResolve, hardwareResolveRows)
#undef LUMRA_ENUM_JSON

void UserConfiguration::validate() {
    // The second argument is the highest value let through. A new enumerator needs a higher number
    // here as well as a row in its table, or it is clamped back to an older one.
    graphicsAPI = clampEnum(graphicsAPI, 3);
    resolution = clampEnum(resolution, 2);
    displayBuffering = std::clamp(displayBuffering, 0, 1);
    antialiasing = clampEnum(antialiasing, 3);
    filtering = clampEnum(filtering, 2);
    aspectRatio = clampEnum(aspectRatio, 2);
    extAspectRatio = clampEnum(extAspectRatio, 2);
    upscale2D = clampEnum(upscale2D, 2);
    refreshRate = clampEnum(refreshRate, 2);
    internalColorFormat = clampEnum(internalColorFormat, 2);
    hardwareResolve = clampEnum(hardwareResolve, 2);
    // Out-of-range numbers move to the nearest bound instead of the default: a multiplier of 40
    // becomes 32 and a negative one 0.
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, 32.0);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    aspectTarget = std::clamp(aspectTarget, minimumAspectTarget, 100.0);
    extAspectTarget = std::clamp(extAspectTarget, minimumAspectTarget, 100.0);
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
    // Comes after the clamp, so the support check receives a value within range. An unsupported
    // choice becomes Automatic, which resolveGraphicsAPI later turns into Vulkan.
    if (!isGraphicsAPISupported(graphicsAPI)) graphicsAPI = GraphicsAPI::Automatic;
}

// None and unknown values give 1 sample. The four results are the counts that
// State::updateSampleShift accepts.
std::uint32_t UserConfiguration::sampleCountFromAntialiasing(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X: return 2;
    case Antialiasing::MSAA4X: return 4;
    case Antialiasing::MSAA8X: return 8;
    default: return 1;
    }
}

// Replaces Automatic with a concrete API; an explicit choice comes back unchanged, whether or not
// it is supported.
UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    if (api != GraphicsAPI::Automatic) return api;
    return GraphicsAPI::Vulkan;
}

// The keys must match those in fromJson exactly. A misspelt one would raise no error, because take
// ignores missing keys and the setting would quietly return to its default. The enum fields are
// written as names through the to_json functions above.
nlohmann::json UserConfiguration::toJson() const {
    nlohmann::json j;
    j["graphicsAPI"] = graphicsAPI;
    j["resolution"] = resolution;
    j["displayBuffering"] = displayBuffering;
    j["antialiasing"] = antialiasing;
    j["resolutionMultiplier"] = resolutionMultiplier;
    j["downsampleMultiplier"] = downsampleMultiplier;
    j["filtering"] = filtering;
    j["aspectRatio"] = aspectRatio;
    j["aspectTarget"] = aspectTarget;
    j["extAspectRatio"] = extAspectRatio;
    j["extAspectTarget"] = extAspectTarget;
    j["upscale2D"] = upscale2D;
    j["threePointFiltering"] = threePointFiltering;
    j["refreshRate"] = refreshRate;
    j["refreshRateTarget"] = refreshRateTarget;
    j["internalColorFormat"] = internalColorFormat;
    j["hardwareResolve"] = hardwareResolve;
    j["idleWorkActive"] = idleWorkActive;
    j["developerMode"] = developerMode;
    return j;
}

UserConfiguration UserConfiguration::fromJson(const nlohmann::json& o) {
    UserConfiguration c;
    // The library's find on a non-object just reports that the key is missing, so without this
    // test an array or a number would pass as a configuration full of defaults.
    if (!o.is_object())
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + o.type_name(), &o);
    // Each call touches one field: {"resolution": "Manual"} changes the resolution and leaves the
    // rest at their defaults. The first value of a wrong type stops the whole conversion by
    // throwing.
    take(o, "graphicsAPI", c.graphicsAPI);
    take(o, "resolution", c.resolution);
    take(o, "displayBuffering", c.displayBuffering);
    take(o, "antialiasing", c.antialiasing);
    take(o, "resolutionMultiplier", c.resolutionMultiplier);
    take(o, "downsampleMultiplier", c.downsampleMultiplier);
    take(o, "filtering", c.filtering);
    take(o, "aspectRatio", c.aspectRatio);
    take(o, "aspectTarget", c.aspectTarget);
    take(o, "extAspectRatio", c.extAspectRatio);
    take(o, "extAspectTarget", c.extAspectTarget);
    take(o, "upscale2D", c.upscale2D);
    takeBool(o, "threePointFiltering", c.threePointFiltering);
    take(o, "refreshRate", c.refreshRate);
    take(o, "refreshRateTarget", c.refreshRateTarget);
    take(o, "internalColorFormat", c.internalColorFormat);
    take(o, "hardwareResolve", c.hardwareResolve);
    takeBool(o, "idleWorkActive", c.idleWorkActive);
    takeBool(o, "developerMode", c.developerMode);
    return c;
}

// The configuration is replaced on each return path: with the values read, or with defaults when
// parsing or conversion fails. A false result therefore still leaves a usable object, but the
// caller's earlier settings are gone.
bool ConfigurationJSON::read(std::istream& stream, UserConfiguration& configuration) {
    nlohmann::json document;
    try {
        // Malformed text throws here, and so does an empty stream, as it holds no JSON value.
        stream >> document;
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
        configuration = UserConfiguration();
        return false;
    }
    try {
        if (!document.is_object())
            throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") +
                                                              document.type_name(),
                                                     &document);
        // A document without this key is not a failure: {} yields the defaults and returns true.
        auto it = document.find("configuration");
        configuration = it != document.end() ? UserConfiguration::fromJson(*it) : UserConfiguration();
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
        configuration = UserConfiguration();
        return false;
    }
    // Tests for a broken stream only, since reaching the end of the input is normal after a parse.
    return !stream.bad();
}

bool ConfigurationJSON::write(std::ostream& stream, const UserConfiguration& configuration) {
    // The inner braces pair a string with a value, which the library takes as a key and its
    // member. This gives the outer object in which read looks for "configuration".
    const nlohmann::json document = {{"configuration", configuration.toJson()}};
    stream << document.dump(4) << '\n';
    // A write error shows up only in the stream's state, so it is checked after the output.
    return !stream.bad();
}

} // namespace Lumra
