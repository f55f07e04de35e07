/*
 * Finds the graphics adapters through DXGI and opens a Direct3D 12 device on the best one. The
 * interface holds the factory and the names of the listed adapters; a device core walks the same
 * adapters, keeps one, records its capabilities and creates the four descriptor heaps. COM
 * references are counted by hand, so each path that drops an adapter or device must release it.
 */
#include "d3d12_interface.h"

#include <cstdio>

namespace tavel {

// Asks for the size first, then converts. The length -1 makes the size include the terminating
// zero, so a three-letter ASCII name gives 4 bytes and a string of 3. A size of 0 (failure) or 1
// (empty text) yields an empty string.
std::string d3d12Utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return std::string();
    }
    std::string out(size_t(bytes - 1), '\0');
    // Writes bytes characters in total; the final zero lands on the string's own terminator.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    return out;
}

D3D12Interface::D3D12Interface() {
    HRESULT res = CreateDXGIFactory2(0, IID_PPV_ARGS(&dxgiFactory));
    if (FAILED(res)) {
        fprintf(stderr, "CreateDXGIFactory2 failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        dxgiFactory = nullptr;
        return;
    }
    IDXGIFactory5* factory5 = nullptr;
    // IDXGIFactory5 is optional, and without it tearingSupported is simply not set here. The
    // interface is needed for this one question and released at once.
    if (SUCCEEDED(dxgiFactory->QueryInterface(IID_PPV_ARGS(&factory5)))) {
        BOOL allowTearing = FALSE;
        const HRESULT tearing =
            factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowTearing, sizeof(allowTearing));
        tearingSupported = SUCCEEDED(tearing) && allowTearing == TRUE;
        factory5->Release();
    }
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
    // DXGI marks the end of the adapter list by an error code, so the loop has no bound of its
    // own.
    for (UINT i = 0;; i++) {
        IDXGIAdapter1* adapter = nullptr;
        if (dxgiFactory->EnumAdapters1(i, &adapter) == DXGI_ERROR_NOT_FOUND) {
            break;
        }
        DXGI_ADAPTER_DESC1 desc;
        // The same filter is applied when a device is chosen, so adapters left out of deviceNames
        // cannot be selected by name.
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && d3d12AdapterIsListed(desc.Flags)) {
            deviceNames.push_back(d3d12Utf8(desc.Description));
        }
        adapter->Release();
    }
}

D3D12Interface::~D3D12Interface() {
    if (dxgiFactory != nullptr) {
        dxgiFactory->Release();
    }
}

// Gives null when the DXGI factory could not be created.
std::unique_ptr<D3D12Interface> createD3D12Interface() {
    auto renderInterface = std::make_unique<D3D12Interface>();
    if (!renderInterface->isValid()) {
        return nullptr;
    }
    return renderInterface;
}

// Tries the adapters in DXGI order and keeps the best so far. The first usable one is taken, a
// later one replaces it only with strictly more dedicated memory, and a name match wins outright
// and ends the search. With 2 GB, 8 GB and 8 GB and no match, the second is kept.
D3D12DeviceCore::D3D12DeviceCore(D3D12Interface& renderInterface, const std::string& preferredDeviceName) {
    bool sampleLocationsTier = false, optionsTwoRead = false, chosenPreferred = false;
    uint64_t chosenMemory = 0;
    for (UINT i = 0; !chosenPreferred; i++) {
        IDXGIAdapter1* candidate = nullptr;
        if (renderInterface.dxgiFactory->EnumAdapters1(i, &candidate) == DXGI_ERROR_NOT_FOUND) {
            break;
        }
        DXGI_ADAPTER_DESC1 desc;
        if (FAILED(candidate->GetDesc1(&desc)) || !d3d12AdapterIsListed(desc.Flags)) {
            candidate->Release();
            continue;
        }
        ID3D12Device8* device = nullptr;
        // ID3D12Device8 is required even though the feature level asked for is only 11_0; an
        // adapter without it is skipped.
        if (FAILED(D3D12CreateDevice(candidate, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) {
            candidate->Release();
            continue;
        }
        // The field is both question and answer: Direct3D lowers it to what is supported, so the
        // recorded model is not above 6.0.
        D3D12_FEATURE_DATA_SHADER_MODEL shaderModelData = {D3D_SHADER_MODEL_6_0};
        const HRESULT smRes =
            device->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModelData, sizeof(shaderModelData));
        // E_INVALIDARG means the runtime does not know the model asked about, which does not rule
        // the adapter out.
        if (FAILED(smRes) && smRes != E_INVALIDARG) {
            device->Release();
            candidate->Release();
            continue;
        }
        D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {};
        const bool options2Read =
            SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
        D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5 = {};
        const bool options5Read =
            SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)));
        D3D12_FEATURE_DATA_ARCHITECTURE1 architecture = {};
        const bool uma =
            SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof(architecture))) &&
            architecture.UMA;
        const std::string name = d3d12Utf8(desc.Description);
        const bool preferred = !preferredDeviceName.empty() && name == preferredDeviceName;
        if (d3d != nullptr && !(desc.DedicatedVideoMemory > chosenMemory) && !preferred) {
            device->Release();
            candidate->Release();
            continue;
        }
        // The previous choice is released only now that a better candidate is ready, and its
        // references are replaced by the candidate's.
        if (d3d != nullptr) {
            d3d->Release();
            adapter->Release();
        }
        d3d = device;
        adapter = candidate;
        shaderModel = shaderModelData.HighestShaderModel;
        chosenMemory = desc.DedicatedVideoMemory;
        // A failed options query counts as no support, because the read flag is tested before the
        // tier.
        capabilities.raytracing = options5Read && options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_0;
        capabilities.raytracingStateUpdate = options5Read && options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_1;
        optionsTwoRead = options2Read;
        sampleLocationsTier = options2Read && options2.ProgrammableSamplePositionsTier >
                                                  D3D12_PROGRAMMABLE_SAMPLE_POSITIONS_TIER_NOT_SUPPORTED;
        // Adapters that share memory with the CPU use the custom upload pool, which the device
        // creates later.
        gpuUploadHeapFallback = uma;
        description.name = name;
        description.dedicatedVideoMemory = desc.DedicatedVideoMemory;
        description.vendor = desc.VendorId;
        // Asking for IDXGIDevice support yields the user-mode driver version; 0 stands for
        // unknown.
        LARGE_INTEGER umdVersion;
        description.driverVersion = SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umdVersion))
                                        ? uint64_t(umdVersion.QuadPart)
                                        : 0;
        chosenPreferred = preferred;
    }
    // On this early return the heap allocators stay null and d3d stays null, the state callers
    // test for.
    if (d3d == nullptr) {
        fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        return;
    }
    capabilities.geometryShader = true;
    capabilities.sampleLocations = sampleLocationsTier;
    capabilities.resolveModes = optionsTwoRead;
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    capabilities.bufferDeviceAddress = true;
    capabilities.samplerMirrorClampToEdge = true;
    capabilities.presentWait = true;
    capabilities.displayTiming = false;
    capabilities.preferHDR = d3d12PrefersHDR(description.dedicatedVideoMemory);
    // These heaps are fixed in size and shared by the whole device, so their slots must be
    // returned when the objects using them die.
    viewHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 65536, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 1024, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    colorTargetHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    depthTargetHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    // The tick rate belongs to a queue, so a temporary direct queue is made just to ask for it.
    D3D12_COMMAND_QUEUE_DESC queueDesc = {};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ID3D12CommandQueue* queue = nullptr;
    if (SUCCEEDED(d3d->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&queue)))) {
        UINT64 frequency = 0;
        const HRESULT res = queue->GetTimestampFrequency(&frequency);
        if (FAILED(res)) {
            fprintf(stderr, "GetTimestampFrequency failed with error code 0x%lX. Timestamps will be inaccurate.\n",
                    static_cast<unsigned long>(res));
        } else {
            timestampFrequency = frequency;
        }
        queue->Release();
    }
}

// The heaps are reset first because they were made from d3d, which is released in this body,
// before automatic member destruction would reach them.
D3D12DeviceCore::~D3D12DeviceCore() {
    viewHeapAllocator.reset();
    samplerHeapAllocator.reset();
    colorTargetHeapAllocator.reset();
    depthTargetHeapAllocator.reset();
    if (d3d != nullptr) {
        d3d->Release();
    }
    if (adapter != nullptr) {
        adapter->Release();
    }
}

} // namespace tavel
