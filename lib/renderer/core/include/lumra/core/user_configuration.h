/*
 * Moves the settings between a plain record in memory, a JSON object and a stream. A
 * default-constructed record is complete, since each field has an initialiser. The conversions
 * work on whole records, and the enumeration overloads serve the fields that hold choices. Nothing
 * here locks: SharedResources guards its copy with configMutex, and other shared copies need a
 * lock of their own.
 */
#pragma once
// The renderer settings a user chooses, and the renderer configuration file: a JSON
// document whose member "configuration" holds them.
#include <cstdint>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>

namespace Lumra {

struct UserConfiguration {
    enum class GraphicsAPI : std::int32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : std::int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class Antialiasing : std::int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : std::int32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : std::int32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : std::int32_t { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : std::int32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : std::int32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : std::int32_t { Disabled = 0, Enabled = 1, Automatic = 2 };

    // The division is done in float and then widened, giving about 1.77777779. The double
    // expression 16.0 / 9.0 is slightly smaller, so compare against this constant and not a
    // recomputed ratio.
    static constexpr double defaultAspectTarget = static_cast<double>(16.0f / 9.0f);
    // Widened from float as well, to about 0.1000000015, so a double 0.1 lies just below this
    // minimum.
    static constexpr double minimumAspectTarget = static_cast<double>(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    std::int32_t displayBuffering = 0;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    std::int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = defaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = defaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    std::int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    UserConfiguration() = default;
    // The fields are public and assigned unchecked, so a call covers only the values held at that
    // moment. It returns nothing, so a caller that must know whether a value changed has to
    // compare with a copy.
    void validate();
    std::uint32_t msaaSampleCount() const { return sampleCountFromAntialiasing(antialiasing); }

    // Automatic passes too, so true does not mean that the value names a concrete API;
    // resolveGraphicsAPI gives that.
    static bool isGraphicsAPISupported(GraphicsAPI api) { return api != GraphicsAPI::Metal; }
    static std::uint32_t sampleCountFromAntialiasing(Antialiasing antialiasing);
    // Automatic becomes Vulkan under a Windows compatibility layer and D3D12 otherwise;
    // on this platform there is only Vulkan.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);

    // Only the forward header of the JSON library is included here, so code that calls this needs
    // the full one.
    nlohmann::json toJson() const;
    static UserConfiguration fromJson(const nlohmann::json& object);

    // Compares member by member, new fields included. Doubles must match exactly, and a NaN makes
    // a record unequal even to itself.
    bool operator==(const UserConfiguration&) const = default;
};

// Enumeration names in the file; an unknown value reads as the table's first entry.
void to_json(nlohmann::json& j, UserConfiguration::GraphicsAPI v);
// The JSON library finds these overloads by argument-dependent lookup, so they must stay in this
// namespace. Where none is visible, it converts an enumeration as its integer.
void from_json(const nlohmann::json& j, UserConfiguration::GraphicsAPI& v);
void to_json(nlohmann::json& j, UserConfiguration::Resolution v);
void from_json(const nlohmann::json& j, UserConfiguration::Resolution& v);
void to_json(nlohmann::json& j, UserConfiguration::Antialiasing v);
void from_json(const nlohmann::json& j, UserConfiguration::Antialiasing& v);
void to_json(nlohmann::json& j, UserConfiguration::Filtering v);
void from_json(const nlohmann::json& j, UserConfiguration::Filtering& v);
void to_json(nlohmann::json& j, UserConfiguration::AspectRatio v);
void from_json(const nlohmann::json& j, UserConfiguration::AspectRatio& v);
void to_json(nlohmann::json& j, UserConfiguration::Upscale2D v);
void from_json(const nlohmann::json& j, UserConfiguration::Upscale2D& v);
void to_json(nlohmann::json& j, UserConfiguration::RefreshRate v);
void from_json(const nlohmann::json& j, UserConfiguration::RefreshRate& v);
void to_json(nlohmann::json& j, UserConfiguration::InternalColorFormat v);
void from_json(const nlohmann::json& j, UserConfiguration::InternalColorFormat& v);
void to_json(nlohmann::json& j, UserConfiguration::HardwareResolve v);
void from_json(const nlohmann::json& j, UserConfiguration::HardwareResolve& v);

// Works on streams, so opening the file and choosing its path stay with the caller.
struct ConfigurationJSON {
    static bool read(std::istream& stream, UserConfiguration& configuration);
    static bool write(std::ostream& stream, const UserConfiguration& configuration);
};

} // namespace Lumra
