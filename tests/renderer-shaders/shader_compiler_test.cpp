// The shader compiler's argument lists and the library folder logic.
#include "shader_compiler.h"

#include <gtest/gtest.h>

using namespace Lumra;
using tavel::RenderShaderFormat;

TEST(ShaderCompiler, ArgumentsByFormatAndProfile) {
    using Args = std::vector<std::wstring>;
    // The arguments common to the SPIR-V cases; the vectors are compared whole, so order matters
    // as well as content.
    const Args spirv = {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"};
    // Takes the list by value, so appending leaves the shared base unchanged for the next case.
    auto plus = [](Args a, std::initializer_list<const wchar_t*> more) {
        for (const wchar_t* m : more) a.push_back(m);
        return a;
    };
    struct Case {
        RenderShaderFormat format;
        const wchar_t* profile;
        Args expected;
    };
    const Case cases[] = {
        {RenderShaderFormat::SPIRV, L"vs_6_3", plus(spirv, {L"-fvk-invert-y"})},
        {RenderShaderFormat::SPIRV, L"ps_6_3", spirv},
        {RenderShaderFormat::SPIRV, L"lib_6_3",
         plus(spirv, {L"-fspv-target-env=vulkan1.1spirv1.4", L"-fspv-extension=SPV_KHR_ray_tracing"})},
        // The profile is searched anywhere, and "vs" wins over "lib".
        {RenderShaderFormat::SPIRV, L"x_vs", plus(spirv, {L"-fvk-invert-y"})},
        {RenderShaderFormat::SPIRV, L"libvs", plus(spirv, {L"-fvk-invert-y"})},
        {RenderShaderFormat::SPIRV, L"v", spirv},
        {RenderShaderFormat::SPIRV, L"li", spirv},
        {RenderShaderFormat::DXIL, L"vs_6_3", {L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {RenderShaderFormat::DXIL, L"lib_6_3", {L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {RenderShaderFormat::UNKNOWN, L"vs_6_3", {}},
    };
    for (const Case& c : cases) {
        // The failure text gives the profile's length, since a wide string does not print as text
        // on a narrow stream.
        EXPECT_EQ(ShaderCompiler::compileArguments(c.format, c.profile), c.expected)
            << int(c.format) << " " << std::wstring(c.profile).size();
    }
}

TEST(DynamicLibraries, ModuleFolderAndLibraryPaths) {
    // The order is part of the check: dxil.dll comes before dxcompiler.dll, here and in the paths
    // built below.
    ASSERT_EQ(DynamicLibraries::libraries().size(), 2u);
    EXPECT_EQ(DynamicLibraries::libraries()[0].name, "dxil.dll");
    EXPECT_TRUE(DynamicLibraries::libraries()[0].required);
    EXPECT_EQ(DynamicLibraries::libraries()[1].name, "dxcompiler.dll");
    EXPECT_TRUE(DynamicLibraries::libraries()[1].required);

    std::wstring dir;
    // The folder runs up to and including the last separator of either kind, so a file name can be
    // appended directly. In the mixed path below the last one is a slash, and the earlier
    // backslashes are kept.
    ASSERT_TRUE(DynamicLibraries::moduleDirectory(L"C:\\Games\\port\\plugin.dll", dir));
    EXPECT_EQ(dir, L"C:\\Games\\port\\");
    ASSERT_TRUE(DynamicLibraries::moduleDirectory(L"/opt/port/lib/librenderer.so", dir));
    EXPECT_EQ(dir, L"/opt/port/lib/");
    ASSERT_TRUE(DynamicLibraries::moduleDirectory(L"C:\\mixed/sep\\dir/plugin.dll", dir));
    EXPECT_EQ(dir, L"C:\\mixed/sep\\dir/");
    EXPECT_EQ(DynamicLibraries::libraryPaths(L"/opt/port/"),
              (std::vector<std::wstring>{L"/opt/port/dxil.dll", L"/opt/port/dxcompiler.dll"}));

    // 519 characters fit the buffer; 520 fill it, so the path was cut.
    const std::wstring fits = L"/" + std::wstring(510, L'a') + L"/mod.dll";
    // 1 + 510 + 8 characters. Dropping the 7 of the file name leaves a folder of 512, and one more
    // character at the end makes the path 520 and the call fail.
    ASSERT_EQ(fits.size(), 519u);
    EXPECT_TRUE(DynamicLibraries::moduleDirectory(fits, dir));
    EXPECT_EQ(dir.size(), 512u);
    EXPECT_FALSE(DynamicLibraries::moduleDirectory(fits + L"x", dir));
    EXPECT_FALSE(DynamicLibraries::moduleDirectory(L"", dir));
    EXPECT_TRUE(DynamicLibraries::load());
}
