/*
 * Finds the Win32 handle behind an SDL window and runs a DXGI swap chain on it. The constructor
 * makes the chain and one empty texture wrapper per back buffer. fetchBuffers puts the buffers
 * into the wrappers and releaseBuffers takes them out, so resize keeps the same wrapper objects.
 * When creation fails, swapChain stays null and the public calls report that through their
 * results. width and height hold the client size last read by the constructor or resize, which
 * needsResize compares with the window.
 */
#include "d3d12_swap_chain.h"

#include <cstdio>

namespace tavel {

static_assert(D3D12SwapChainFlagWaitable == DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
static_assert(D3D12SwapChainFlagAllowTearing == DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING);
static_assert(D3D12PresentFlagAllowTearing == DXGI_PRESENT_ALLOW_TEARING);

namespace {

// SDL 2's SDL_SysWMinfo as far as Win32 windows need it.
struct SdlVersion {
    uint8_t major, minor, patch;
};
// SDL fills this through a pointer, so the layout must match its own struct; dummy holds the union
// at 64 bytes.
struct SdlWindowInfo {
    SdlVersion version;
    int subsystem;
    union {
        struct {
            HWND window;
            HDC hdc;
            HINSTANCE hinstance;
        } win;
        uint8_t dummy[64];
    } info;
};
constexpr int SdlSubsystemWindows = 1;

} // namespace

HWND d3d12WindowHandle(const RenderWindow& window) {
    if (window.window == nullptr) {
        return nullptr;
    }
    // This only finds a DLL that is already loaded and takes no reference, so there is nothing to
    // free.
    HMODULE sdl = GetModuleHandleW(L"SDL2.dll");
    if (sdl == nullptr) {
        return nullptr;
    }
    using GetWindowWMInfo = int (*)(SDL_Window*, SdlWindowInfo*);
    auto getInfo =
        reinterpret_cast<GetWindowWMInfo>(reinterpret_cast<void*>(GetProcAddress(sdl, "SDL_GetWindowWMInfo")));
    if (getInfo == nullptr) {
        return nullptr;
    }
    SdlWindowInfo info = {};
    // SDL needs the caller to set the version before the call, to know which struct layout it is
    // given.
    info.version = {2, 0, 0};
    if (getInfo(window.window, &info) == 0 || info.subsystem != SdlSubsystemWindows) {
        return nullptr;
    }
    return info.info.win.window;
}

D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue* queue, IDXGIFactory4* factory, bool tearingSupported,
                               const RenderSwapChainDesc& desc, HWND hwnd)
    : desc(desc), hwnd(hwnd), queue(queue) {
    dxgiFormat = static_cast<DXGI_FORMAT>(d3d12DxgiFormat(desc.format));
    // Reads the hwnd member, which the initializer list has already set; a null window gives 0 x
    // 0.
    clientSize(width, height);
    swapChainFlags = d3d12SwapChainFlags(tearingSupported);
    if (hwnd == nullptr || factory == nullptr || queue->d3d == nullptr) {
        fprintf(stderr, "CreateSwapChainForHwnd failed with error code 0x%lX.\n",
                static_cast<unsigned long>(E_INVALIDARG));
        return;
    }
    DXGI_SWAP_CHAIN_DESC1 swapDesc = {};
    swapDesc.Width = width;
    swapDesc.Height = height;
    swapDesc.Format = dxgiFormat;
    swapDesc.Stereo = FALSE;
    // Flip-model chains do not take multisampled back buffers.
    swapDesc.SampleDesc = {1, 0};
    swapDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapDesc.BufferCount = desc.textureCount;
    swapDesc.Scaling = DXGI_SCALING_STRETCH;
    swapDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    swapDesc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    swapDesc.Flags = swapChainFlags;
    IDXGISwapChain1* swapChain1 = nullptr;
    // For Direct3D 12 the first argument is the command queue, not the device.
    HRESULT res = factory->CreateSwapChainForHwnd(queue->d3d, hwnd, &swapDesc, nullptr, nullptr, &swapChain1);
    if (FAILED(res)) {
        fprintf(stderr, "CreateSwapChainForHwnd failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        return;
    }
    res = factory->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);
    if (FAILED(res)) {
        fprintf(stderr, "MakeWindowAssociation failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        swapChain1->Release();
        return;
    }
    // GetCurrentBackBufferIndex needs IDXGISwapChain3. The query takes its own reference, so the
    // first one is dropped whether it succeeds or not.
    res = swapChain1->QueryInterface(IID_PPV_ARGS(&swapChain));
    swapChain1->Release();
    if (FAILED(res)) {
        swapChain = nullptr;
        return;
    }
    swapChain->SetMaximumFrameLatency(desc.maxFrameLatency);
    // The caller owns this handle, so the destructor closes it.
    waitableObject = swapChain->GetFrameLatencyWaitableObject();
    for (uint32_t i = 0; i < desc.textureCount; i++) {
        RenderTextureDesc textureDesc = RenderTextureDesc::ColorTarget(width, height, desc.format);
        textures.push_back(std::make_unique<D3D12Texture>(nullptr, static_cast<ID3D12Resource*>(nullptr), textureDesc));
    }
    fetchBuffers();
}

D3D12SwapChain::~D3D12SwapChain() {
    // The buffers go before the chain, and the wrappers, destroyed after this body, then hold null
    // resources.
    releaseBuffers();
    if (waitableObject != nullptr) {
        CloseHandle(waitableObject);
    }
    if (swapChain != nullptr) {
        swapChain->Release();
    }
}

void D3D12SwapChain::clientSize(uint32_t& clientWidth, uint32_t& clientHeight) const {
    RECT rect = {};
    if (hwnd == nullptr || !GetClientRect(hwnd, &rect)) {
        clientWidth = clientHeight = 0;
        return;
    }
    clientWidth = uint32_t(rect.right - rect.left);
    clientHeight = uint32_t(rect.bottom - rect.top);
}

// GetBuffer adds a reference that releaseBuffers later drops. A buffer that cannot be fetched
// leaves its wrapper with a null resource. COMMON has the same value as D3D12's PRESENT state, so
// it agrees with the PRESENT layout set here.
void D3D12SwapChain::fetchBuffers() {
    for (uint32_t i = 0; i < textures.size(); i++) {
        D3D12Texture& texture = *textures[i];
        ID3D12Resource* resource = nullptr;
        if (FAILED(swapChain->GetBuffer(i, IID_PPV_ARGS(&resource)))) {
            resource = nullptr;
        }
        texture.resource = resource;
        texture.desc.width = width;
        texture.desc.height = height;
        texture.resourceState = D3D12_RESOURCE_STATE_COMMON;
        texture.layout = RenderTextureLayout::PRESENT;
    }
}

void D3D12SwapChain::releaseBuffers() {
    for (auto& texture : textures) {
        if (texture->resource != nullptr) {
            texture->resource->Release();
            // Nulling lets a second call skip this texture, as when the destructor runs after a
            // failed ResizeBuffers.
            texture->resource = nullptr;
        }
    }
}

// The arguments are unused: DXGI presents its current back buffer on the queue the chain was
// created with.
bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore**, uint32_t) {
    if (swapChain == nullptr) {
        return false;
    }
    const D3D12PresentParameters parameters =
        d3d12PresentParameters(vsyncEnabled, desc.presentWaitEnabled, swapChainFlags);
    return SUCCEEDED(swapChain->Present(parameters.syncInterval, parameters.flags));
}

void D3D12SwapChain::wait() {
    if (waitableObject != nullptr) {
        WaitForSingleObject(waitableObject, INFINITE);
    }
}

// The new size is stored before the early return, so a minimised window makes isEmpty true while
// the old buffers stay in place. The GPU must have finished with the back buffers before this
// call.
bool D3D12SwapChain::resize() {
    clientSize(width, height);
    if (width == 0 || height == 0 || swapChain == nullptr) {
        return false;
    }
    // ResizeBuffers fails while references to the back buffers remain.
    releaseBuffers();
    const HRESULT res = swapChain->ResizeBuffers(UINT(textures.size()), width, height, dxgiFormat, swapChainFlags);
    if (FAILED(res)) {
        fprintf(stderr, "ResizeBuffers failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        return false;
    }
    fetchBuffers();
    return true;
}

bool D3D12SwapChain::needsResize() const {
    uint32_t clientWidth = 0, clientHeight = 0;
    clientSize(clientWidth, clientHeight);
    return swapChain == nullptr || clientWidth != width || clientHeight != height;
}

bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore*, uint32_t* textureIndex) {
    if (swapChain == nullptr) {
        return false;
    }
    *textureIndex = swapChain->GetCurrentBackBufferIndex();
    return true;
}

bool D3D12SwapChain::isEmpty() const {
    return swapChain == nullptr || width == 0 || height == 0;
}

} // namespace tavel
