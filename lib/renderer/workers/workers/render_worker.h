#pragma once
// A render worker: one command queue, one command list and one fence under a
// name, used strictly in turn (record, execute, wait) by one thread at a time.
#include "render_interface.h"

#include <memory>
#include <string>

namespace Lumra {

struct RenderWorker {
    tavel::RenderDevice* device = nullptr;
    std::string name;
    std::unique_ptr<tavel::RenderCommandQueue> commandQueue;
    std::unique_ptr<tavel::RenderCommandList> commandList;
    std::unique_ptr<tavel::RenderCommandFence> commandFence;

    RenderWorker(tavel::RenderDevice* device, const std::string& name, tavel::RenderCommandListType type);
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Submits the list alone, signalling the fence.
    void execute();
    // Until the fence has been reached.
    void wait();
};

// Begins the worker's list; its end submits it and waits for it.
struct RenderWorkerExecution {
    RenderWorker* worker = nullptr;

    explicit RenderWorkerExecution(RenderWorker* worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;
};

} // namespace Lumra
