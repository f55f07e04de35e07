#pragma once
// The run-time shader compiler's option handling. The compiler itself (the
// DirectX shader compiler) does not exist on this platform, so only the
// argument lists it would be given are built here.
#include "render_interface_types.h"

#include <string>
#include <vector>

namespace Lumra {

class ShaderCompiler {
public:
    // The arguments of a compile of generated text for `format` and the target
    // profile; empty when the format is neither DXIL nor SPIR-V (nothing is
    // compiled then).
    static std::vector<std::wstring> compileArguments(tavel::RenderShaderFormat format,
                                                      const std::wstring& targetProfile);
};

// Loading the shader compiler's libraries from the folder of the module that
// holds the renderer.
namespace DynamicLibraries {

struct Library {
    std::string name;
    bool required;
};

// In load order.
const std::vector<Library>& libraries();

// Wide characters of the module-path buffer; a path that fills it was cut.
constexpr size_t ModulePathCapacity = 520;

// The folder of a module path, up to and including its last '\\' or '/';
// false for an empty path or one that fills the buffer.
bool moduleDirectory(const std::wstring& modulePath, std::wstring& directory);

// The full path of each library in `libraries()` order.
std::vector<std::wstring> libraryPaths(const std::wstring& directory);

// Finds the renderer module's folder. The compiler's libraries do not exist on
// this platform, so nothing is loaded: true once the folder is known.
bool load();

} // namespace DynamicLibraries

} // namespace Lumra
