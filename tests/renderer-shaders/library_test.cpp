// The shader library's setups and every descriptor-set class, created on the
// validated lavapipe device.
#include "shader_gpu_support.h"
#include "shader_programs.h"

using namespace tavel;
using namespace Lumra;
using shaders_test::ShaderGpuTest;

// Adds nothing to the base fixture; it gives these tests a suite name of their own and the same
// ready-made device and library.
class ShaderLibraryTest : public ShaderGpuTest {};

// Walks the records by index, so the numbers below depend on the order of the library's records
// and must follow it if a record is added or moved.
TEST_F(ShaderLibraryTest, CommonSetupFillsItsRecordsAndLeavesTheUnusedOnesNull) {
    // Indices of the records that must have no pipeline while the sample count is one.
    const uint32_t multisampled[] = {31, 32, 35};
    for (uint32_t i = 0; i < ShaderLibrary::RecordCount; i++) {
        const ShaderRecord& r = library->record(i);
        // These three records are unused and must have neither part, so the general checks are
        // skipped for them.
        if (i >= 18 && i <= 20) {
            EXPECT_EQ(r.pipeline, nullptr) << "record " << i;
            EXPECT_EQ(r.pipelineLayout, nullptr) << "record " << i;
            continue;
        }
        // At one sample the multisampled copies have layouts but no pipelines yet.
        const bool msPipeline = std::find(std::begin(multisampled), std::end(multisampled), i) != std::end(multisampled);
        // Works in both directions: the listed records must have no pipeline and the others must
        // have one.
        EXPECT_EQ(r.pipeline == nullptr, msPipeline) << "record " << i;
        // The layout of record 35 is left unchecked; the other two multisampled records must have
        // theirs.
        if (i != 35) {
            EXPECT_NE(r.pipelineLayout, nullptr) << "record " << i;
        }
    }
    // Related programs must not share one layout object. These checks would also fail if both
    // layouts were null.
    EXPECT_NE(library->fbChangesDecode.pipelineLayout, library->fbChangesDecodeCompare.pipelineLayout);
    EXPECT_NE(library->videoInterfaceLinear.pipelineLayout, library->videoInterfacePixel.pipelineLayout);
    for (uint32_t i = 0; i < SamplerSet::Count; i++) {
        EXPECT_NE(library->linearSamplers.get(i), nullptr);
        EXPECT_NE(library->nearestSamplers.get(i), nullptr);
    }
}

// Goes from one sample to four and back to one on a single library, and uses the revision counters
// to tell a kept object from one that was made again.
TEST_F(ShaderLibraryTest, SwitchingTheSampleCountIsCleanAndKeepsTheLastMultisampledPipelines) {
    ShaderLibrary own(true, false);
    // The common setup comes first; the multisampled copy's layout is later compared with that of
    // the single-sampled record.
    own.setupCommonShaders(renderInterface.get(), device.get());
    RenderMultisampling one;
    own.setupMultisamplingShaders(renderInterface.get(), device.get(), one);
    // With one sample there is nothing to resolve, so no pipeline is made yet.
    EXPECT_EQ(own.textureResolve.pipeline, nullptr);
    // lavapipe has no programmable sample positions: four samples without them
    // stand in for the renderer's antialiasing here.
    RenderMultisampling four;
    four.sampleCount = 4;
    own.setupMultisamplingShaders(renderInterface.get(), device.get(), four);
    // References, not copies, so the checks after the next setup see the library's current state.
    ShaderRecord& resolve = own.textureResolve;
    ShaderRecord& copyMS = own.renderTargetCopyDepthToColorMS;
    EXPECT_NE(resolve.pipeline, nullptr);
    EXPECT_NE(copyMS.pipeline, nullptr);
    EXPECT_NE(own.renderTargetCopyColorToDepthMS.pipeline, nullptr);
    // The counters are copied by value before the switch back, because the records they come from
    // may change in it.
    const uint32_t resolveMade = resolve.pipelineRevision, copyMade = copyMS.pipelineRevision;
    const uint32_t layoutMade = copyMS.layoutRevision;
    EXPECT_EQ(resolveMade, 1u);
    EXPECT_EQ(copyMade, 1u);
    // Going back to one sample must not drop the four-sample pipelines. A pointer that is not null
    // cannot show whether a pipeline was rebuilt, hence the comparison of revisions.
    own.setupMultisamplingShaders(renderInterface.get(), device.get(), one);
    EXPECT_NE(resolve.pipeline, nullptr);
    EXPECT_EQ(resolve.pipelineRevision, resolveMade) << "kept from four samples, not made again";
    EXPECT_NE(copyMS.pipeline, nullptr);
    EXPECT_EQ(copyMS.pipelineRevision, copyMade);
    // The layout is made again with the single-sampled copy's, which the kept
    // pipeline was built with.
    EXPECT_NE(copyMS.pipelineLayout, nullptr);
    // One step up for the one extra setup, and equal to the single-sampled record's revision, so
    // the two layouts stay in step.
    EXPECT_EQ(copyMS.layoutRevision, layoutMade + 1);
    EXPECT_EQ(copyMS.layoutRevision, own.renderTargetCopyDepthToColor.layoutRevision);
    // Looks at the validation output after all three setups, so an object destroyed or replaced
    // wrongly in any of them would be reported here.
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// Checks the lookup of program bytes by format and of programs by sample count, including the
// requests that have no answer.
TEST_F(ShaderLibraryTest, ProgramFormsFollowTheShaderFormat) {
    const ShaderProgramBytes spirv = shaderProgramBytes(ShaderPrograms::idle, RenderShaderFormat::SPIRV);
    ASSERT_NE(spirv.data, nullptr);
    // The null check above has to be an ASSERT, since this line reads through the pointer.
    EXPECT_EQ(static_cast<const uint32_t*>(spirv.data)[0], 0x07230203u) << "SPIR-V magic";
    // SPIR-V is a stream of 32-bit words, so a size that is not a multiple of 4 would mean a cut
    // or padded program.
    EXPECT_EQ(spirv.size % 4, 0u);
    const ShaderProgramBytes dxil = shaderProgramBytes(ShaderPrograms::idle, RenderShaderFormat::DXIL);
    EXPECT_EQ(dxil.data, nullptr) << "no DXIL forms on this platform";
    EXPECT_EQ(shaderProgramBytes(ShaderPrograms::idle, RenderShaderFormat::UNKNOWN).size, 0u);
    // A sample count with no program gives null, as 1 and 3 do here, so callers must check the
    // result before using it.
    EXPECT_NE(ShaderPrograms::textureResolve(8), nullptr);
    EXPECT_EQ(ShaderPrograms::textureResolve(1), nullptr);
    EXPECT_EQ(ShaderPrograms::renderTargetCopyDepthToColorMS(3), nullptr);
}

// Pins the sampler numbering from three sides: index to address modes, index to named member, and
// the description a sampler is made from.
TEST_F(ShaderLibraryTest, SamplerSetMembersAndDescriptions) {
    RenderTextureAddressMode u, v;
    // Pure outputs, left unset until the first call fills them.
    SamplerSet::addressModes(7, u, v);
    EXPECT_EQ(u, RenderTextureAddressMode::CLAMP) << "clampMirror";
    EXPECT_EQ(v, RenderTextureAddressMode::MIRROR);
    // Both mixed pairs fit u * 3 + v with wrap 0, mirror 1 and clamp 2: 7 is 2 * 3 + 1 and 1 is 0
    // * 3 + 1. Index 9 lies past that grid and means border on both axes.
    SamplerSet::addressModes(1, u, v);
    EXPECT_EQ(u, RenderTextureAddressMode::WRAP);
    EXPECT_EQ(v, RenderTextureAddressMode::MIRROR);
    SamplerSet::addressModes(9, u, v);
    EXPECT_EQ(u, RenderTextureAddressMode::BORDER);
    EXPECT_EQ(v, RenderTextureAddressMode::BORDER);
    // The indexed getter and the named members must reach the same object, so reordering one
    // without the other fails here.
    EXPECT_EQ(library->nearestSamplers.get(7), library->nearestSamplers.clampMirror.get());
    EXPECT_EQ(library->linearSamplers.get(9), library->linearSamplers.borderBorder.get());
    const RenderSamplerDesc d = SamplerSet::samplerDesc(0, RenderFilter::LINEAR, true);
    EXPECT_EQ(d.mipLODBias, -0.25f);
    EXPECT_EQ(d.addressW, RenderTextureAddressMode::CLAMP);
    EXPECT_EQ(d.comparisonFunc, RenderComparisonFunction::NEVER);
    // Close to the largest float, so in effect the mip chain has no upper limit.
    EXPECT_GT(d.maxLOD, 3.0e38f);
    EXPECT_TRUE(d.anisotropyEnabled);
}

// Builds the descriptor sets, then fills them from their own range tables, so a range whose type
// or count does not fit the created set is caught by the validation layer.
TEST_F(ShaderLibraryTest, EveryDescriptorSetClassIsCreatedAndWrittenUnderValidation) {
    RenderDevice* dev = device.get();
    const ShaderLibrary* lib = library.get();
    std::vector<std::unique_ptr<RendererDescriptorSet>> sets;
    sets.push_back(std::make_unique<BicubicScalingDescriptorSet>(lib, dev));
    sets.push_back(std::make_unique<TextureDownsampleDescriptorSet>(dev));
    sets.push_back(std::make_unique<ComposeDescriptorSet>(lib, dev));
    sets.push_back(std::make_unique<RAMUploadBufferDescriptorSet>(dev));
    sets.push_back(std::make_unique<RAMUploadDescriptorSet>(dev));
    sets.push_back(std::make_unique<TexturePoolDescriptorSet>(dev));
    sets.push_back(std::make_unique<TexturePoolMSDescriptorSet>(dev));
    sets.push_back(std::make_unique<FramebufferTileDescriptorSet>(dev));
    sets.push_back(std::make_unique<RAMReadbackBufferDescriptorSet>(dev));
    sets.push_back(std::make_unique<RAMReadbackTextureDescriptorSet>(dev));
    sets.push_back(std::make_unique<TextureFilterDescriptorSet>(lib, dev));
    sets.push_back(std::make_unique<HistogramAverageDescriptorSet>(dev));
    sets.push_back(std::make_unique<HistogramClearDescriptorSet>(dev));
    sets.push_back(std::make_unique<HistogramSetDescriptorSet>(dev));
    sets.push_back(std::make_unique<LuminanceHistogramDescriptorSet>(dev));
    sets.push_back(std::make_unique<RSPModifyDescriptorSet>(dev));
    sets.push_back(std::make_unique<RSPProcessDescriptorSet>(dev));
    sets.push_back(std::make_unique<FramebufferRendererBufferDescriptorSet>(dev));
    sets.push_back(std::make_unique<WorkloadComputeDescriptorSet>(dev));
    sets.push_back(std::make_unique<RenderTargetResolveDescriptorSet>(dev));
    sets.push_back(std::make_unique<RenderTargetCopyDescriptorSet>(dev));
    sets.push_back(std::make_unique<PresentDescriptorSet>(lib->nearestSamplers.borderBorder.get(), dev));
    sets.push_back(std::make_unique<PostProcessDescriptorSet>(lib, dev));
    // The ray tracing flag follows the device, because the set has an acceleration structure range
    // only when it is on.
    sets.push_back(std::make_unique<FramebufferRendererDescriptorCommonSet>(lib, dev->getCapabilities().raytracing, dev));
    sets.push_back(std::make_unique<FramebufferRendererDescriptorTextureSet>(dev, 4));
    sets.push_back(std::make_unique<FramebufferRendererDescriptorFramebufferSet>(dev));
    sets.push_back(std::make_unique<FramebufferRendererTransformDescriptorSet>(dev));
    sets.push_back(std::make_unique<TextureDecodeDescriptorSet>(dev));

    // One of each resource kind, written into every range that takes it.
    auto image = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R32G32B32A32_FLOAT,
                                                                    RenderTextureFlag::STORAGE));
    // GENERAL allows both sampled reads and storage access, so one image in one layout can serve
    // the read-only and the read-write texture ranges.
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COMPUTE, RenderTextureBarrier{image.get(), RenderTextureLayout::GENERAL});
    });
    // Carries the usage flags of all the buffer kinds written below, as the same buffer stands in
    // for each of them.
    auto buffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(
        256, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::CONSTANT |
                 RenderBufferFlag::UNORDERED_ACCESS));
    auto view = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
    for (const auto& set : sets) {
        ASSERT_NE(set->descriptorSet, nullptr);
        // Descriptors are numbered through the whole set, so a range starts at the sum of the
        // counts before it, whatever its binding number is.
        uint32_t index = 0;
        for (const RenderDescriptorRange& range : set->descriptorRanges) {
            // At most four entries per range are written. The texture set above is created for 4,
            // although its range declares 8192.
            for (uint32_t k = 0; k < std::min(range.count, 4u); k++) {
                const uint32_t at = index + k;
                switch (range.type) {
                case RenderDescriptorRangeType::TEXTURE:
                case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
                    set->descriptorSet->setTexture(at, image.get(), RenderTextureLayout::GENERAL);
                    break;
                case RenderDescriptorRangeType::FORMATTED_BUFFER:
                case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
                    // Formatted ranges need a typed view besides the buffer; the other buffer
                    // ranges are written without one.
                    set->descriptorSet->setBuffer(at, buffer.get(), 0, nullptr, view.get());
                    break;
                case RenderDescriptorRangeType::SAMPLER:
                // Nothing is written for these two: the test makes neither a sampler nor an
                // acceleration structure.
                case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
                    break;
                default:
                    set->descriptorSet->setBuffer(at, buffer.get());
                    break;
                }
            }
            // Moves on by the full count, not by the number written. A range of 16 starting at 30
            // is followed by one at 46, even though four entries were filled.
            index += range.count;
        }
    }
}

TEST_F(ShaderLibraryTest, CommonSetIndicesWithAndWithoutRayTracing) {
    // With a null device the ranges and indices can still be inspected, and no GPU set is needed.
    // The library is passed because the ranges refer to its samplers.
    FramebufferRendererDescriptorCommonSet with(library.get(), true, nullptr);
    FramebufferRendererDescriptorCommonSet without(library.get(), false, nullptr);
    // The one extra range is the acceleration structure.
    EXPECT_EQ(with.descriptorSetDesc.descriptorRangesCount, 67u);
    EXPECT_EQ(without.descriptorSetDesc.descriptorRangesCount, 66u);
    // This index comes before the optional range, so it is the same in both forms.
    EXPECT_EQ(with.RtParams, 24u);
    EXPECT_EQ(without.RtParams, 24u);
    EXPECT_EQ(with.accelerationStructure26, 25u);
    // Zero is also the index of the first descriptor, so this member must not be used for a write
    // when ray tracing is off.
    EXPECT_EQ(without.accelerationStructure26, 0u);
    // From here on the indices are one higher with ray tracing, so code must take them from the
    // set object and not from constants.
    EXPECT_EQ(with.byteAddressBuffers27[0], 26u);
    EXPECT_EQ(without.byteAddressBuffers27[0], 25u);
    EXPECT_EQ(with.texture67, without.texture67 + 1);
    // A second name for the last checked slot of the array, element 15; a write through either one
    // replaces the other.
    EXPECT_EQ(with.gDepth, with.readWriteTextures45[15]);
    EXPECT_EQ(without.descriptorRanges[6].immutableSampler[0], library->linearSamplers.wrapWrap.get());
    // Binding numbers run one ahead of the range position at both places checked: range 6 has
    // binding 7 and range 23 has binding 24.
    EXPECT_EQ(without.descriptorRanges[6].binding, 7u);
    EXPECT_EQ(without.descriptorRanges[23].immutableSampler[0], library->nearestSamplers.clampClamp.get());
    EXPECT_EQ(without.descriptorRanges[23].binding, 24u);

    // A size of 0 changes the boundless size alone; the range still declares its full 8192
    // entries.
    FramebufferRendererDescriptorTextureSet textures(nullptr, 0);
    ASSERT_EQ(textures.descriptorSetDesc.descriptorRangesCount, 1u);
    EXPECT_EQ(textures.descriptorRanges[0].count, 8192u);
    EXPECT_TRUE(textures.descriptorSetDesc.lastRangeIsBoundless);
    EXPECT_EQ(textures.descriptorSetDesc.boundlessRangeSize, 0u);
    // Without descriptor indexing the raster layout's two arrays share the stage's budget.
    if (!device->getCapabilities().descriptorIndexing) {
        // The two arrays plus 51 more must stay within the device limit. A limit of 1051, for
        // example, would allow 500 textures per array.
        EXPECT_LE(2 * ShaderLibrary::rasterTextureSetCount(device.get()) + 51, device->getCapabilities().maxBoundlessTextures);
    }
}
