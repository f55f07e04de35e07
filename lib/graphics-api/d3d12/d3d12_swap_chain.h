#pragma once
// A DXGI flip-model swap chain on a window, its back buffers as textures in
// the PRESENT layout, paced by the frame-latency waitable object.
#include "d3d12_common.h"
#include "d3d12_queue.h"
#include "d3d12_resources.h"

#include <memory>
#include <vector>

namespace tavel {

// The window handle of an SDL window, through the SDL2.dll the program runs
// with; null when SDL is not loaded or the window is not a Win32 one.
HWND d3d12WindowHandle(const RenderWindow& window);

struct D3D12SwapChain : RenderSwapChain {
    RenderSwapChainDesc desc;
    HWND hwnd = nullptr;
    IDXGISwapChain3* swapChain = nullptr;
    HANDLE waitableObject = nullptr;
    D3D12CommandQueue* queue = nullptr;
    std::vector<std::unique_ptr<D3D12Texture>> textures;
    DXGI_FORMAT dxgiFormat = DXGI_FORMAT_UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;
    uint32_t swapChainFlags = 0;

    D3D12SwapChain(D3D12CommandQueue* queue, IDXGIFactory4* factory, bool tearingSupported,
                   const RenderSwapChainDesc& desc, HWND hwnd);
    ~D3D12SwapChain() override;
    D3D12SwapChain(const D3D12SwapChain&) = delete;
    D3D12SwapChain& operator=(const D3D12SwapChain&) = delete;

    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsync(bool enabled) override { vsyncEnabled = enabled; }
    bool isVsyncEnabled() const override { return vsyncEnabled; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t textureIndex) override { return textures[textureIndex].get(); }
    uint32_t getTextureCount() const override { return uint32_t(textures.size()); }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return desc.renderWindow; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override { return 0; }

private:
    void clientSize(uint32_t& clientWidth, uint32_t& clientHeight) const;
    void fetchBuffers();
    void releaseBuffers();
};

} // namespace tavel
