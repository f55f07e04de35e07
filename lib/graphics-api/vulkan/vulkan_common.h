#pragma once
// What every file of the Vulkan back end shares: the loader and allocator
// headers and the one way failures are reported.
#include "render_interface.h"

#include <volk.h>

#define VMA_STATIC_VULKAN_FUNCTIONS 0
#define VMA_DYNAMIC_VULKAN_FUNCTIONS 1
#include <vk_mem_alloc.h>

#include <cstdio>

namespace tavel {

class VulkanDevice;
class VulkanInterface;

// Prints "<call> failed with error code 0x<result>." on standard error.
inline void printVulkanError(const char* call, VkResult result) {
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", call, unsigned(result));
}

// A per-thread vector for hot paths: cleared on each use, capacity kept.
template <typename T, int Tag = 0> std::vector<T>& threadScratch() {
    thread_local std::vector<T> scratch;
    scratch.clear();
    return scratch;
}

} // namespace tavel
