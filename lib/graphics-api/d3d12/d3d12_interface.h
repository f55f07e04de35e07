#pragma once
// The DXGI factory with its adapter list, and device creation up to the
// descriptor heaps and the timestamp frequency.
#include "d3d12_common.h"
#include "d3d12_descriptor_heap.h"
#include "d3d12_logic.h"
#include "render_interface.h"

#include <memory>
#include <string>
#include <vector>

namespace tavel {

struct D3D12Interface : RenderInterface {
    IDXGIFactory4* dxgiFactory = nullptr;
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    bool tearingSupported = false;

    D3D12Interface();
    ~D3D12Interface() override;
    D3D12Interface(const D3D12Interface&) = delete;
    D3D12Interface& operator=(const D3D12Interface&) = delete;
    bool isValid() const { return dxgiFactory != nullptr; }

    // Null when no adapter gives a device with the required features.
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName = "") override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
};

// Null when the DXGI factory was not created.
std::unique_ptr<D3D12Interface> createD3D12Interface();

struct D3D12DeviceCore {
    ID3D12Device8* d3d = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    D3D_SHADER_MODEL shaderModel = D3D_SHADER_MODEL_5_1;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    bool gpuUploadHeapFallback = false;
    uint64_t timestampFrequency = 1;
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> colorTargetHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeapAllocator;

    D3D12DeviceCore(D3D12Interface& renderInterface, const std::string& preferredDeviceName);
    ~D3D12DeviceCore();
    D3D12DeviceCore(const D3D12DeviceCore&) = delete;
    D3D12DeviceCore& operator=(const D3D12DeviceCore&) = delete;
    bool isValid() const { return d3d != nullptr; }
};

std::string d3d12Utf8(const wchar_t* text);

} // namespace tavel
