/*
 * Builds the argument list for a shader compile and, separately, works out the folder in which the
 * compiler's libraries are looked for. load asks the dynamic linker which module contains it and
 * lets moduleDirectory check and cut that path; libraryPaths joins a folder to the names from
 * libraries.
 */
#include "shader_compiler.h"

#include <cstdio>
#include <dlfcn.h>

namespace Lumra {

std::vector<std::wstring> ShaderCompiler::compileArguments(tavel::RenderShaderFormat format,
                                                           const std::wstring& profile) {
    std::vector<std::wstring> args = {L"-Qstrip_debug"};
    if (format == tavel::RenderShaderFormat::SPIRV) {
        args.push_back(L"-spirv");
        args.push_back(L"-fvk-use-dx-layout");
        // Vulkan's clip space has y pointing the other way from Direct3D's, so vertex programs
        // need the flip.
        if (profile.size() >= 2 && profile.find(L"vs") != std::wstring::npos) {
            args.push_back(L"-fvk-invert-y");
        } else if (profile.size() >= 3 && profile.find(L"lib") != std::wstring::npos) {
            args.push_back(L"-fspv-target-env=vulkan1.1spirv1.4");
            args.push_back(L"-fspv-extension=SPV_KHR_ray_tracing");
        }
    } else if (format == tavel::RenderShaderFormat::DXIL) {
        args.push_back(L"-Qstrip_reflect");
    } else {
        return {};
    }
    return args;
}

namespace DynamicLibraries {

const std::vector<Library>& libraries() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Library> list = {{"dxil.dll", true}, {"dxcompiler.dll", true}};
    return list;
}

bool moduleDirectory(const std::wstring& modulePath, std::wstring& directory) {
    if (modulePath.empty() || modulePath.size() >= ModulePathCapacity) {
        return false;
    }
    // "/opt/app/libx.so" gives "/opt/app/". A bare file name gives an empty folder and still
    // counts as success.
    const size_t slash = modulePath.find_last_of(L"\\/");
    directory = slash == std::wstring::npos ? std::wstring() : modulePath.substr(0, slash + 1);
    return true;
}

std::vector<std::wstring> libraryPaths(const std::wstring& directory) {
    std::vector<std::wstring> paths;
    for (const Library& library : libraries()) {
        // The names are ASCII.
        paths.push_back(directory + std::wstring(library.name.begin(), library.name.end()));
    }
    return paths;
}

bool load() {
    Dl_info info{};
    // Looking up this function's own address finds the module it is linked into, which need not be
    // the main executable.
    if (dladdr(reinterpret_cast<const void*>(&load), &info) == 0 || info.dli_fname == nullptr) {
        fprintf(stderr, "GetModuleHandleExW failed with error code 0x%lX\n", 0ul);
        return false;
    }
    const std::string path = info.dli_fname;
    std::wstring directory;
    if (!moduleDirectory(std::wstring(path.begin(), path.end()), directory)) {
        fprintf(stderr, "GetModuleFileNameW failed with error code 0x%lX\n", 0ul);
        return false;
    }
    return true;
}

} // namespace DynamicLibraries

} // namespace Lumra
