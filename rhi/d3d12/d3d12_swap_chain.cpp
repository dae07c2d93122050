/*
 * Runs a window's DXGI swap chain from creation through acquire, present and resize. The texture
 * objects are made once in the constructor; attachBackBuffers and releaseBackBuffers exchange the
 * DXGI buffers beneath them, so pointers from getTexture survive a resize. width, height,
 * resizeFailed and d3d together decide isEmpty, which acquireTexture and present check before they
 * touch DXGI. A caller polls needsResize and calls resize, which must drop the back buffers before
 * DXGI can replace them.
 */
#include "rhi/d3d12/d3d12_swap_chain.h"

#include "rhi/d3d12/d3d12_command_queue.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/d3d12/d3d12_interface.h"
#include "rhi/d3d12/d3d12_texture.h"
#include "rhi/d3d12/present_rules.h"

namespace rhi {

// Each early return leaves d3d null and textures empty, so the object can still be destroyed and
// queried: isEmpty and needsResize are then true and resize refuses.
D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue* owner, const RenderSwapChainDesc& desc)
    : window(desc.window), format(desc.format), textureCount(desc.textureCount), usePresentWait(desc.usePresentWait),
      maxFrameLatency(desc.maxFrameLatency), queue(owner) {
    if (window.window == nullptr || textureCount == 0) {
        printRefused("createSwapChain", window.window == nullptr ? "no window" : "no back buffers");
        return;
    }
    D3D12Device* device = queue->device;
    clientSize(width, height);
    // Kept in a member because ResizeBuffers is given the same flags later, and present derives
    // its own flags from them.
    flags = swapChainFlags(device->renderInterface->tearingSupported);
    nativeFormat = DXGI_FORMAT(toDXGIFormat(format));

    DXGI_SWAP_CHAIN_DESC1 swapDesc = {};
    swapDesc.Width = width;
    swapDesc.Height = height;
    swapDesc.Format = nativeFormat;
    swapDesc.Stereo = FALSE;
    swapDesc.SampleDesc.Count = 1;
    swapDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapDesc.BufferCount = textureCount;
    swapDesc.Scaling = DXGI_SCALING_STRETCH;
    swapDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    swapDesc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    swapDesc.Flags = flags;
    IDXGISwapChain1* swapChain1 = nullptr;
    IDXGIFactory4* factory = device->renderInterface->factory;
    // Under Direct3D 12 the first argument is the command queue, not the device, since DXGI
    // presents through that queue.
    HRESULT result =
        factory->CreateSwapChainForHwnd(queue->d3d, window.window, &swapDesc, nullptr, nullptr, &swapChain1);
    if (FAILED(result)) {
        printD3D12Error("CreateSwapChainForHwnd", result);
        return;
    }
    // Stops DXGI from switching to full screen by itself on Alt+Enter.
    result = factory->MakeWindowAssociation(window.window, DXGI_MWA_NO_ALT_ENTER);
    if (FAILED(result)) {
        printD3D12Error("MakeWindowAssociation", result);
        releaseCom(swapChain1);
        return;
    }
    // QueryInterface takes its own reference, so swapChain1 is released whether or not it
    // succeeds. The newer interface is needed for GetCurrentBackBufferIndex and the frame-latency
    // calls.
    result = swapChain1->QueryInterface(IID_PPV_ARGS(&d3d));
    releaseCom(swapChain1);
    if (FAILED(result)) {
        printD3D12Error("QueryInterface", result);
        d3d = nullptr;
        return;
    }
    d3d->SetMaximumFrameLatency(maxFrameLatency);
    waitableObject = d3d->GetFrameLatencyWaitableObject();

    RenderTextureDesc textureDesc =
        RenderTextureDesc::Texture2D(width, height, 1, format, RenderTextureFlag::RENDER_TARGET);
    // These textures get no resource here; attachBackBuffers supplies it. With ownsResource false
    // their destructor leaves the release to releaseBackBuffers.
    for (uint32_t i = 0; i < textureCount; i++) {
        textures.push_back(std::make_unique<D3D12Texture>(device, textureDesc));
        textures.back()->ownsResource = false;
    }
    attachBackBuffers();
}

// The back-buffer references go before the swap chain they came from. The waitable handle belongs
// to the application, so it is closed here.
D3D12SwapChain::~D3D12SwapChain() {
    releaseBackBuffers();
    if (waitableObject != nullptr) {
        CloseHandle(waitableObject);
    }
    releaseCom(d3d);
    textures.clear();
}

// On failure both sizes are zero, which callers that ignore the result treat like a window without
// a client area.
bool D3D12SwapChain::clientSize(uint32_t& clientWidth, uint32_t& clientHeight) const {
    RECT rect = {};
    if (!GetClientRect(window.window, &rect)) {
        clientWidth = clientHeight = 0;
        return false;
    }
    clientWidth = uint32_t(rect.right - rect.left);
    clientHeight = uint32_t(rect.bottom - rect.top);
    return true;
}

// GetBuffer adds a reference to every buffer it returns, to be dropped by releaseBackBuffers.
// State and layout are reset because the buffers are new; COMMON has the same value as PRESENT in
// Direct3D 12.
void D3D12SwapChain::attachBackBuffers() {
    for (uint32_t i = 0; i < textureCount; i++) {
        D3D12Texture& texture = *textures[i];
        const HRESULT result = d3d->GetBuffer(i, IID_PPV_ARGS(&texture.resource));
        if (FAILED(result)) {
            printD3D12Error("GetBuffer", result);
            texture.resource = nullptr;
        }
        texture.desc.width = width;
        texture.desc.height = height;
        texture.resourceState = D3D12_RESOURCE_STATE_COMMON;
        texture.layout = RenderTextureLayout::PRESENT;
    }
}

void D3D12SwapChain::releaseBackBuffers() {
    for (auto& texture : textures) {
        releaseCom(texture->resource);
    }
}

// The arguments go unused: DXGI presents its current back buffer, and the work is ordered by the
// queue the swap chain was made on.
bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore**, uint32_t) {
    if (isEmpty()) {
        printSkipped("present", "the swap chain is empty");
        return false;
    }
    const PresentCall call = presentCall(vsyncEnabled, usePresentWait, flags);
    const HRESULT result = queue->device->noteResult(d3d->Present(call.syncInterval, call.flags));
    if (FAILED(result)) {
        printD3D12Error("Present", result);
        return false;
    }
    return true;
}

// Blocks without a timeout until DXGI can accept another frame within maxFrameLatency, or returns
// at once when there is no waitable object.
void D3D12SwapChain::wait() {
    if (waitableObject != nullptr) {
        WaitForSingleObject(waitableObject, INFINITE);
    }
}

bool D3D12SwapChain::needsResize() const {
    uint32_t clientWidth;
    uint32_t clientHeight;
    clientSize(clientWidth, clientHeight);
    return d3d == nullptr || resizeFailed || clientWidth != width || clientHeight != height;
}

bool D3D12SwapChain::resize() {
    if (d3d == nullptr) {
        printSkipped("resize", "there is no swap chain");
        return false;
    }
    // The new size is stored even when it is zero. A 1280 x 720 window minimised to 0 x 0 makes
    // needsResize true once; after this call the sizes agree and the chain counts as empty, until
    // restoring the window makes them differ again.
    clientSize(width, height);
    if (width == 0 || height == 0) {
        return false;
    }
    // ResizeBuffers fails while any reference to a back buffer remains. The GPU must also have
    // finished with the buffers before resize is called.
    releaseBackBuffers();
    const HRESULT result = queue->device->noteResult(d3d->ResizeBuffers(textureCount, 0, 0, nativeFormat, flags));
    if (FAILED(result)) {
        printD3D12Error("ResizeBuffers", result);
        resizeFailed = true;
        return false;
    }
    // ResizeBuffers with size 0 takes the window's client size.
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    // The window may have changed since clientSize was read, so the size DXGI really used is
    // stored, before attachBackBuffers copies it into the textures.
    if (SUCCEEDED(d3d->GetDesc1(&desc))) {
        width = desc.Width;
        height = desc.Height;
    }
    resizeFailed = false;
    attachBackBuffers();
    return true;
}

RenderTexture* D3D12SwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

// The index comes from DXGI and moves on after a present, so it has to be fetched anew for every
// frame. The semaphore is not signalled.
bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore*, uint32_t* textureIndex) {
    if (isEmpty() || textureIndex == nullptr) {
        printSkipped("acquireTexture", textureIndex == nullptr ? "no index to fill" : "the swap chain is empty");
        return false;
    }
    *textureIndex = d3d->GetCurrentBackBufferIndex();
    return true;
}

bool D3D12SwapChain::isEmpty() const {
    return d3d == nullptr || resizeFailed || width == 0 || height == 0;
}

} // namespace rhi
