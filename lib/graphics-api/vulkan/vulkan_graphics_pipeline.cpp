/*
 * Translates a graphics pipeline description into Vulkan state and creates the pipeline together
 * with a render pass to build it against. The constructor fills local structures and scratch
 * vectors that point at one another, and vkCreateGraphicsPipelines reads them all at the end, so
 * they must stay alive and unmoved until then. The render pass comes first because the pipeline
 * needs its handle. The two free helpers, which describe an attachment and create a single-subpass
 * render pass, also serve the framebuffer code, which keeps both kinds of render pass built alike.
 */
#include "vulkan_descriptor_set.h"
#include "vulkan_device.h"
#include "vulkan_pipeline.h"
#include "vulkan_translations.h"

#include <algorithm>
#include <cmath>

namespace tavel {

namespace {
// Tags are template arguments, so a tagged scratch vector is a different instantiation from an
// untagged one of the same element type. createRenderPass runs while the constructor still holds
// references to its own vectors, so the two must not use the same type and tag.
enum ScratchTag { StageTag = 10, AttachmentTag, ReferenceTag };
}

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::GRAPHICS) {
    std::vector<VkSpecializationMapEntry>& mapEntries = threadScratch<VkSpecializationMapEntry>();
    std::vector<uint32_t>& specData = threadScratch<uint32_t>();
    // Both vectors get their final size before their addresses are handed out; growing them later
    // could leave specInfo with dangling pointers.
    mapEntries.resize(desc.specConstantsCount);
    specData.resize(desc.specConstantsCount);
    VkSpecializationInfo specInfo = {};
    fillSpecializationInfo(desc.specConstants, desc.specConstantsCount, mapEntries.data(), specData.data(), specInfo);
    // The same constants go to every stage. Without constants the stages get a null pointer rather
    // than an empty block.
    const VkSpecializationInfo* stageSpecInfo = desc.specConstantsCount > 0 ? &specInfo : nullptr;

    std::vector<VkPipelineShaderStageCreateInfo>& stages = threadScratch<VkPipelineShaderStageCreateInfo, StageTag>();
    // A null shader is skipped, so a pipeline may lack a geometry or pixel stage. The entry point
    // name is not copied: it points into the shader object, which must live until the pipeline is
    // created.
    auto addStage = [&](const RenderShader* shader, VkShaderStageFlagBits stage) {
        if (shader == nullptr) return;
        const VulkanShader* vulkanShader = static_cast<const VulkanShader*>(shader);
        VkPipelineShaderStageCreateInfo stageInfo = {};
        stageInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stageInfo.stage = stage;
        stageInfo.module = vulkanShader->vk;
        stageInfo.pName = vulkanShader->entryPointName.c_str();
        stageInfo.pSpecializationInfo = stageSpecInfo;
        stages.push_back(stageInfo);
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);

    // A binding is numbered by slot.index, not by its place in the array. Slots with indices 0 and
    // 3 give bindings 0 and 3, and an element reaches the second one with slotIndex 3.
    std::vector<VkVertexInputBindingDescription>& bindings = threadScratch<VkVertexInputBindingDescription>();
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        bindings.push_back({slot.index, slot.stride, toVkVertexInputRate(slot.classification)});
    }
    std::vector<VkVertexInputAttributeDescription>& attributes = threadScratch<VkVertexInputAttributeDescription>();
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        attributes.push_back(
            {element.location, element.slotIndex, toVkFormat(element.format), element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = {};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.empty() ? nullptr : bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.empty() ? nullptr : attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {};
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = toVkPrimitiveTopology(desc.primitiveTopology);
    // Restart is limited to strips because Vulkan does not allow it for list topologies without an
    // extra feature. In indexed strip draws the highest index value, such as 0xFFFF for 16-bit
    // indices, then starts a new strip instead of naming a vertex.
    inputAssembly.primitiveRestartEnable = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                                           desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;

    // Targets beyond the maximum are dropped silently. The blend states and the render pass
    // formats both use this clamped count, since Vulkan requires the blend attachment count to
    // match the subpass's colour count.
    const uint32_t renderTargetCount = std::min(desc.renderTargetCount, RenderGraphicsPipelineDesc::MaxRenderTargets);
    VkPipelineViewportStateCreateInfo viewportState = {};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // At least one: a pipeline that rasterizes needs a viewport even when it
    // writes no target (only its side effects, or nothing but the depth test).
    viewportState.viewportCount = std::max(renderTargetCount, 1u);
    // Vulkan requires equal viewport and scissor counts. Three targets give three of each, and no
    // targets give one. The rectangles themselves stay unset here because both are dynamic states.
    viewportState.scissorCount = viewportState.viewportCount;

    VkPipelineRasterizationStateCreateInfo rasterization = {};
    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    // The sense is inverted: in Vulkan, turning depth clamping on turns off clipping against the
    // near and far planes.
    rasterization.depthClampEnable = !desc.depthClipEnabled;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = toVkCullMode(desc.cullMode);
    rasterization.frontFace = toVkFrontFace(desc.frontFace);
    rasterization.lineWidth = 1.0f;
    // With dynamic bias the factors stay zero, because Vulkan ignores them here and takes the
    // values set on the command buffer. This branch must agree with the
    // VK_DYNAMIC_STATE_DEPTH_BIAS entry added below.
    if (desc.dynamicDepthBiasEnabled) {
        rasterization.depthBiasEnable = VK_TRUE;
    } else if (desc.depthBias != 0 || !(desc.depthBiasClamp == 0.0f) || !(desc.slopeScaledDepthBias == 0.0f)) {
        // A NaN compares unequal to 0.0 and so enables the bias too.
        rasterization.depthBiasEnable = VK_TRUE;
        rasterization.depthBiasConstantFactor = float(desc.depthBias);
        rasterization.depthBiasClamp = desc.depthBiasClamp;
        rasterization.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    VkPipelineMultisampleStateCreateInfo multisample = {};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // The cast works because each Vulkan sample-count bit has the value of its count, for example
    // 4 for VK_SAMPLE_COUNT_4_BIT. The count must therefore be a power of two that Vulkan defines.
    multisample.rasterizationSamples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Declared outside the branch because multisample.pNext may point to it until the pipeline is
    // created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState = {};
    std::vector<VkSampleLocationEXT>& sampleLocations = threadScratch<VkSampleLocationEXT>();
    if (desc.multisampling.sampleLocationsEnabled) {
        // Locations are whole steps from -8 to 7 on each axis, spread evenly over the device's
        // coordinate range, which Vulkan defines once for both axes. With a range of 0 to 0.9375,
        // -8 maps to 0, 0 maps to 8 * 0.9375 / 15 = 0.5, and 7 maps to 0.9375.
        const float r0 = device->sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float r1 = device->sampleLocationProperties.sampleLocationCoordinateRange[1];
        const uint32_t count = std::min(desc.multisampling.sampleCount, 16u);
        for (uint32_t k = 0; k < count; k++) {
            const RenderMultisamplingLocation& location = desc.multisampling.sampleLocations[k];
            sampleLocations.push_back(
                {r0 + (location.x + 8) * (r1 - r0) / 15.0f, r0 + (location.y + 8) * (r1 - r0) / 15.0f});
        }
        sampleLocationsState.sType = VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT;
        sampleLocationsState.sampleLocationsEnable = VK_TRUE;
        sampleLocationsState.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocationsState.sampleLocationsInfo.sampleLocationsPerPixel =
            VkSampleCountFlagBits(desc.multisampling.sampleCount);
        // A one-pixel grid repeats the same pattern in every pixel, so the number of locations has
        // to equal the samples per pixel.
        sampleLocationsState.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocationsState.sampleLocationsInfo.sampleLocationsCount = uint32_t(sampleLocations.size());
        sampleLocationsState.sampleLocationsInfo.pSampleLocations = sampleLocations.data();
        multisample.pNext = &sampleLocationsState;
    }

    // Only the operations and the comparison differ between faces; the description has a single
    // read mask, write mask and reference, which both faces share.
    auto stencilFace = [&](const RenderStencilFaceDesc& face) {
        VkStencilOpState state = {};
        state.failOp = toVkStencilOp(face.failOp);
        state.passOp = toVkStencilOp(face.passOp);
        state.depthFailOp = toVkStencilOp(face.depthFailOp);
        state.compareOp = toVkCompareOp(face.compareFunction);
        state.compareMask = desc.stencilReadMask;
        state.writeMask = desc.stencilWriteMask;
        state.reference = desc.stencilReference;
        return state;
    };
    VkPipelineDepthStencilStateCreateInfo depthStencil = {};
    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depthStencil.depthTestEnable = desc.depthEnabled;
    // Vulkan writes no depth while the depth test is off, so this flag has no effect unless
    // depthEnabled is set as well.
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toVkCompareOp(desc.depthFunction);
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.stencilTestEnable = desc.stencilEnabled;
    depthStencil.front = stencilFace(desc.stencilFrontFace);
    depthStencil.back = stencilFace(desc.stencilBackFace);
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;

    std::vector<VkPipelineColorBlendAttachmentState>& blendAttachments =
        threadScratch<VkPipelineColorBlendAttachmentState>();
    for (uint32_t i = 0; i < renderTargetCount; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState state = {};
        state.blendEnable = blend.blendEnabled;
        state.srcColorBlendFactor = toVkBlendFactor(blend.srcBlend);
        state.dstColorBlendFactor = toVkBlendFactor(blend.dstBlend);
        state.colorBlendOp = toVkBlendOp(blend.blendOp);
        state.srcAlphaBlendFactor = toVkBlendFactor(blend.srcBlendAlpha);
        state.dstAlphaBlendFactor = toVkBlendFactor(blend.dstBlendAlpha);
        state.alphaBlendOp = toVkBlendOp(blend.blendOpAlpha);
        // Unlike the factors and operations, the mask is passed on untranslated, so its bits must
        // already follow Vulkan's colour component layout.
        state.colorWriteMask = blend.renderTargetWriteMask;
        blendAttachments.push_back(state);
    }
    VkPipelineColorBlendStateCreateInfo colorBlend = {};
    colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // When the logic operation is enabled, Vulkan treats blending as disabled for all attachments,
    // whatever the states above say.
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = toVkLogicOp(desc.logicOp);
    colorBlend.attachmentCount = uint32_t(blendAttachments.size());
    colorBlend.pAttachments = blendAttachments.empty() ? nullptr : blendAttachments.data();

    // Dynamic states are not stored in the pipeline: viewports and scissors, and the depth bias if
    // listed, must be set on the command buffer before drawing.
    std::vector<VkDynamicState>& dynamicStates = threadScratch<VkDynamicState>();
    dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT);
    dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR);
    if (desc.dynamicDepthBiasEnabled) dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    VkPipelineDynamicStateCreateInfo dynamicState = {};
    dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamicState.dynamicStateCount = uint32_t(dynamicStates.size());
    dynamicState.pDynamicStates = dynamicStates.data();

    std::vector<VkFormat>& targetFormats = threadScratch<VkFormat>();
    for (uint32_t i = 0; i < renderTargetCount; i++) targetFormats.push_back(toVkFormat(desc.renderTargetFormat[i]));
    // Draws may run inside a framebuffer's own render pass instead of this one as long as the two
    // are compatible. That depends on attachment formats and sample counts, not on load and store
    // operations or layouts.
    renderPass =
        createRenderPass(device, targetFormats.data(), uint32_t(targetFormats.size()),
                         toVkFormat(desc.depthTargetFormat), VkSampleCountFlagBits(desc.multisampling.sampleCount));
    // Leaves vk null, the same sign of failure as when the pipeline creation below fails.
    if (renderPass == VK_NULL_HANDLE) return;

    VkGraphicsPipelineCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamicState;
    createInfo.layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->vk;
    createInfo.renderPass = renderPass;
    createInfo.subpass = 0;
    createInfo.basePipelineIndex = -1;
    // No pipeline cache is used. Once this call returns, Vulkan no longer needs the structures and
    // vectors gathered above.
    VkResult res = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateGraphicsPipelines", res);
        // The render pass is kept after a failure here, and the destructor releases it.
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipeline(device->vk, vk, nullptr);
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->vk, renderPass, nullptr);
}

// The depth flag decides the stencil operations: depth attachments treat stencil like depth, so a
// combined format keeps both, while colour attachments have no stencil to keep.
VkAttachmentDescription vulkanAttachment(VkFormat format, VkSampleCountFlagBits samples, VkImageLayout layout,
                                         VkAttachmentLoadOp loadOp, VkAttachmentStoreOp storeOp, bool depth) {
    VkAttachmentDescription attachment = {};
    attachment.format = format;
    attachment.samples = samples;
    attachment.loadOp = loadOp;
    attachment.storeOp = storeOp;
    attachment.stencilLoadOp = depth ? loadOp : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = depth ? storeOp : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the pass makes no lasting transition, so the image must
    // already be in this layout when the pass begins.
    attachment.initialLayout = layout;
    attachment.finalLayout = layout;
    return attachment;
}

// The references index into attachments, so the caller must build both in the same order; a null
// depthReference means no depth. The caller owns the returned handle, which is null on failure. No
// subpass dependencies are declared, so synchronisation with work outside the pass is up to the
// command buffer's barriers.
VkRenderPass vulkanCreateRenderPass(VulkanDevice* device, const std::vector<VkAttachmentDescription>& attachments,
                                    const std::vector<VkAttachmentReference>& colorReferences,
                                    const VkAttachmentReference* depthReference) {
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = depthReference;

    VkRenderPassCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    createInfo.attachmentCount = uint32_t(attachments.size());
    createInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkResult res = vkCreateRenderPass(device->vk, &createInfo, nullptr, &renderPass);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateRenderPass", res);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

// An undefined depth format means no depth attachment. Every attachment is loaded and stored, so
// drawing adds to what the targets already hold.
VkRenderPass VulkanGraphicsPipeline::createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                                      uint32_t colorCount, VkFormat depthFormat,
                                                      VkSampleCountFlagBits sampleCount) {
    std::vector<VkAttachmentDescription>& attachments = threadScratch<VkAttachmentDescription, AttachmentTag>();
    std::vector<VkAttachmentReference>& colorReferences = threadScratch<VkAttachmentReference, ReferenceTag>();
    for (uint32_t i = 0; i < colorCount; i++) {
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(vulkanAttachment(colorFormats[i], sampleCount, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                               VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, false));
    }
    // Depth follows the colours, so with three colour formats its index is 3. The reference is
    // filled in regardless but handed on only when a depth attachment was pushed.
    VkAttachmentReference depthReference = {colorCount, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    const bool hasDepth = depthFormat != VK_FORMAT_UNDEFINED;
    if (hasDepth) {
        attachments.push_back(vulkanAttachment(depthFormat, sampleCount,
                                               VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                                               VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, true));
    }
    return vulkanCreateRenderPass(device, attachments, colorReferences, hasDepth ? &depthReference : nullptr);
}

} // namespace tavel
