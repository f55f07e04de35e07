/*
 * Creates a worker's queue, list and fence, and wraps one recording in a scope object that submits
 * it and blocks until it is done.
 */
#include "workers/render_worker.h"

namespace Lumra {

RenderWorker::RenderWorker(tavel::RenderDevice* device, const std::string& name, tavel::RenderCommandListType type)
    : device(device), name(name) {
    commandQueue = device->createCommandQueue(type);
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

RenderWorker::~RenderWorker() {
    // Released in reverse order of creation, so the list goes before the queue that made it.
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() {
    commandQueue->executeCommandLists(commandList.get(), commandFence.get());
}

void RenderWorker::wait() {
    commandQueue->waitForCommandFence(commandFence.get());
}

RenderWorkerExecution::RenderWorkerExecution(RenderWorker* worker) : worker(worker) {
    worker->commandList->begin();
}

RenderWorkerExecution::~RenderWorkerExecution() {
    // The list must be closed before it is submitted.
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace Lumra
