#pragma once
// Windows and Direct3D 12 headers for the cross-built back end.
#include <windows.h>
// Included ahead of d3d12.h: it asks for a newer rpcndr.h than mingw-w64
// ships, a check that only runs when rpcndr.h is first included from there.
#include <rpc.h>
#include <rpcndr.h>

#include <d3d12.h>
#include <dxgi1_6.h>
// The interface identifiers of the DirectX headers for mingw-w64's __uuidof.
#include <dxguids/dxguids.h>

#include <string>

namespace tavel {

// Outside MSVC the headers declare these struct-returning methods with the
// result passed by pointer, as the calling convention really is.
inline D3D12_CPU_DESCRIPTOR_HANDLE d3d12CpuHeapStart(ID3D12DescriptorHeap* heap) {
#if defined(_MSC_VER)
    return heap->GetCPUDescriptorHandleForHeapStart();
#else
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    heap->GetCPUDescriptorHandleForHeapStart(&handle);
    return handle;
#endif
}

inline D3D12_GPU_DESCRIPTOR_HANDLE d3d12GpuHeapStart(ID3D12DescriptorHeap* heap) {
#if defined(_MSC_VER)
    return heap->GetGPUDescriptorHandleForHeapStart();
#else
    D3D12_GPU_DESCRIPTOR_HANDLE handle;
    heap->GetGPUDescriptorHandleForHeapStart(&handle);
    return handle;
#endif
}

// A UTF-8 name in UTF-16, as Direct3D 12 takes object and export names.
inline std::wstring d3d12Utf16(const std::string& text) {
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (count <= 1) {
        return std::wstring();
    }
    std::wstring out(size_t(count - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), count);
    return out;
}

} // namespace tavel
