#pragma once
// The UI's render interface over the graphics-API layer: RmlUi's geometry is
// drawn into a UI picture of its own that is kept from frame to frame, only
// where this frame's geometry differs from the last one's, and that picture is
// composited over the game's in the present command list. Textures are
// uploaded at once on a copy queue of their own, and other threads hand images
// to the UI by name through a queue.
#include "render_interface.h"
#include "render_interface_builders.h"

#include <RmlUi/Core/RenderInterfaceCompatibility.h>
#include <concurrentqueue/concurrentqueue.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mavlenui {

struct ImageFromBytes {
    uint32_t kind = 0; // 0: encoded file bytes (PNG or DDS); 1: RGBA8 pixels
    int32_t width = 0;
    int32_t height = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};

struct DynamicBuffer {
    std::unique_ptr<tavel::RenderBuffer> buffer;
    uint32_t capacity = 0;
    uint32_t offset = 0;
    uint8_t* mapped = nullptr;
    tavel::RenderBufferFlags usage = 0;
};

struct TextureEntry {
    std::unique_ptr<tavel::RenderTexture> texture;
    std::unique_ptr<tavel::RenderDescriptorSet> set;
    bool moved = false;
};

// What the UI's program reads per vertex: the position after the geometry's
// translation and transform (the projection stays on the GPU), the colour, the
// texture coordinate, and whether the batch's texture is sampled (0: the
// geometry is untextured and takes the colour alone).
struct UiVertex {
    float position[4];
    Rml::ColourbPremultiplied colour;
    float texCoord[2];
    float textured;
};
static_assert(sizeof(UiVertex) == 32);

// Rows of a copied texture start at multiples of 256 bytes.
uint32_t calculate_texture_row_pitch(uint32_t width);

class RmlRenderInterface_Lumra_impl : public Rml::RenderInterfaceCompatibility {
public:
    static constexpr uint32_t InitialVertexCapacity = 10240;
    static constexpr uint32_t InitialIndexCapacity = 4096;
    static constexpr tavel::RenderFormat TargetFormat = tavel::RenderFormat::B8G8R8A8_UNORM;

    RmlRenderInterface_Lumra_impl(tavel::RenderInterface* renderInterface, tavel::RenderDevice* device);
    ~RmlRenderInterface_Lumra_impl() override;

    void RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        Rml::TextureHandle texture, const Rml::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(int x, int y, int width, int height) override;
    bool LoadTexture(Rml::TextureHandle& texture_handle, Rml::Vector2i& texture_dimensions,
                     const Rml::String& source) override;
    bool GenerateTexture(Rml::TextureHandle& texture_handle, const Rml::byte* source,
                         const Rml::Vector2i& source_dimensions) override;
    void ReleaseTexture(Rml::TextureHandle texture) override;
    void SetTransform(const Rml::Matrix4f* transform) override;

    void start(tavel::RenderCommandList* list, int width, int height);
    void end(tavel::RenderCommandList* list, tavel::RenderFramebuffer* framebuffer);

    void queue_image(ImageFromBytes image);
    void take_queued_images();
    bool create_texture(uint64_t handle, const Rml::byte* source, const Rml::Vector2i& dimensions);

    // For tests on devices without 8 samples: a count used instead when the
    // device supports it (0: none). Read when an interface is created.
    static uint32_t& sampleCountOverride();

    // For tests: what the interface holds.
    uint32_t sample_count() const { return sampleCount_; }
    const DynamicBuffer& vertex_buffer() const { return vertices_; }
    const DynamicBuffer& index_buffer() const { return indices_; }
    size_t replaced_buffer_count() const { return replaced_.size(); }
    size_t released_texture_count() const { return released_.size(); }
    uint64_t staging_size() const { return stagingSize_; }
    bool has_texture(uint64_t handle) const { return textures_.count(handle) != 0; }
    size_t texture_count() const { return textures_.size(); }
    size_t image_count() const { return images_.size(); }
    // Draws into the UI picture in the last frame (consecutive geometry of one
    // texture and scissor is one draw).
    uint32_t draw_count() const { return drawCount_; }
    // The last frame: the rectangle of the UI picture drawn again (empty when
    // nothing changed), the geometry drawn into it and its vertices uploaded.
    tavel::RenderRect redrawn_rect() const { return redrawn_; }
    uint32_t redrawn_geometry_count() const { return redrawnItems_; }
    uint32_t uploaded_vertex_count() const { return uploadedVertices_; }

private:
    // One RenderGeometry call of the frame: its vertices as drawn (translated
    // and transformed) and its indices from 0, in the frame's arrays; the
    // pixels it may touch (its vertices' bounds within its scissor).
    struct Item {
        uint32_t firstVertex = 0, vertexCount = 0;
        uint32_t firstIndex = 0, indexCount = 0;
        Rml::TextureHandle texture = 0;
        tavel::RenderDescriptorSet* set = nullptr; // null: untextured
        tavel::RenderRect scissor{};
        tavel::RenderRect bounds{};
        bool opaque = false;
    };
    // A frame's geometry, kept for the next frame to compare with.
    struct Frame {
        std::vector<Item> items;
        std::vector<UiVertex> vertices;
        std::vector<uint32_t> indices;
        void clear() {
            items.clear();
            vertices.clear();
            indices.clear();
        }
    };
    bool sameItem(const Item& a, const Item& b) const;
    tavel::RenderRect damage() const;
    void ensureLayer();
    void drawItems(const tavel::RenderRect& area, bool layer);
    void composite(tavel::RenderFramebuffer* framebuffer, const tavel::RenderRect& area);
    void copyLayer(const tavel::RenderTexture* target, tavel::RenderFramebuffer* framebuffer);
    static bool coversBounds(const UiVertex* vertices, const int* indices, int count);

    // Consecutive geometry drawn as one: the indices from `firstIndex` on, in the
    // buffers bound when it began, under one texture (null while only untextured
    // geometry is in it) and one scissor rectangle, unblended while only opaque
    // untextured geometry is in it.
    struct Batch {
        uint32_t firstIndex = 0;
        uint32_t indexCount = 0;
        tavel::RenderDescriptorSet* set = nullptr;
        tavel::RenderRect scissor{};
        bool opaque = false;
    };
    void flush();
    tavel::RenderPipeline* texturedPipeline() const;
    void reserve(DynamicBuffer& buffer, uint32_t size);
    void grow(DynamicBuffer& buffer, uint32_t size);
    void map(DynamicBuffer& buffer);
    void unmap(DynamicBuffer& buffer);
    bool insert_texture(uint64_t handle, std::unique_ptr<tavel::RenderTexture> texture);
    void submit_copy();

    tavel::RenderInterface* interface_;
    tavel::RenderDevice* device_;
    int32_t scissorX_ = 0, scissorY_ = 0, scissorWidth_ = 0, scissorHeight_ = 0;
    bool scissorEnabled_ = false;
    int32_t width_ = 0, height_ = 0;
    uint32_t sampleCount_ = 1;
    Rml::Matrix4f projection_ = Rml::Matrix4f::Identity();
    Rml::Matrix4f transform_ = Rml::Matrix4f::Identity();
    bool transformed_ = false;
    std::unordered_map<uint64_t, TextureEntry> textures_;
    uint64_t nextHandle_ = 2;
    DynamicBuffer vertices_;
    DynamicBuffer indices_;
    std::unique_ptr<tavel::RenderBuffer> staging_;
    uint64_t stagingSize_ = 0;
    tavel::RenderCommandList* list_ = nullptr;
    Batch batch_;
    bool buffersBound_ = false;
    tavel::RenderPipeline* boundPipeline_ = nullptr;
    uint32_t drawCount_ = 0;
    uint32_t redrawnItems_ = 0, uploadedVertices_ = 0;
    tavel::RenderRect redrawn_{};
    Frame frame_, last_;
    // The UI picture holds the last frame's geometry (not after it was made anew).
    bool layerValid_ = false;
    // This frame's geometry holds an opaque rectangle over the whole target.
    bool covered_ = false;
    std::vector<std::unique_ptr<tavel::RenderBuffer>> replaced_;
    // Released textures that recorded draws may still read: destroyed at the next start.
    std::vector<TextureEntry> released_;
    moodycamel::ConcurrentQueue<ImageFromBytes> queue_{1024};
    // Image names of loaded textures: an image stays stored while a texture made from it lives.
    std::unordered_map<uint64_t, std::string> textureImages_;
    std::unordered_map<std::string, ImageFromBytes> images_;

    std::unique_ptr<tavel::RenderSampler> sampler_;
    std::unique_ptr<tavel::RenderShader> vertexShader_;
    std::unique_ptr<tavel::RenderShader> pixelShader_;
    tavel::RenderDescriptorSetBuilder samplerSetBuilder_;
    std::unique_ptr<tavel::RenderDescriptorSet> samplerSet_;
    tavel::RenderDescriptorSetBuilder textureSetBuilder_;
    std::unique_ptr<tavel::RenderPipelineLayout> layout_;
    std::unique_ptr<tavel::RenderPipeline> pipeline_;
    // At the UI's sample count, without the texture: blended, and not.
    std::unique_ptr<tavel::RenderShader> colourShader_;
    std::unique_ptr<tavel::RenderPipeline> colourPipeline_;
    std::unique_ptr<tavel::RenderPipeline> opaquePipeline_;
    // The UI picture (premultiplied, multisampled when the UI is), its resolve
    // when multisampled, and what composites it over the caller's framebuffer.
    std::unique_ptr<tavel::RenderPipeline> msPipeline_;
    std::unique_ptr<tavel::RenderShader> compositeShader_;
    std::unique_ptr<tavel::RenderPipeline> compositePipeline_;
    std::unique_ptr<tavel::RenderBuffer> fullscreenTriangle_;
    std::unique_ptr<tavel::RenderDescriptorSet> compositeSet_;
    std::unique_ptr<tavel::RenderTexture> layerTexture_;
    std::unique_ptr<tavel::RenderTexture> resolveTexture_;
    std::unique_ptr<tavel::RenderFramebuffer> layerFramebuffer_;
    int32_t layerWidth_ = 0, layerHeight_ = 0;
    std::unique_ptr<tavel::RenderCommandQueue> copyQueue_;
    std::unique_ptr<tavel::RenderCommandList> copyList_;
    std::unique_ptr<tavel::RenderCommandFence> copyFence_;
};

// Held by the UI state: creates the implementation once the renderer has a
// device and forwards the frame calls of the UI's draw hook.
class RmlRenderInterface_Lumra {
public:
    void init(tavel::RenderInterface* renderInterface, tavel::RenderDevice* device);
    Rml::RenderInterface* get_rml_interface();
    void start(tavel::RenderCommandList* list, int width, int height);
    void end(tavel::RenderCommandList* list, tavel::RenderFramebuffer* framebuffer);
    // Callable from any thread; the image is taken at the next texture load.
    void queue_image_from_bytes_file(const std::string& name, const std::vector<uint8_t>& bytes);
    void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t width,
                                       uint32_t height);
    void reset() { impl_.reset(); }
    RmlRenderInterface_Lumra_impl* impl() { return impl_.get(); }

private:
    std::unique_ptr<RmlRenderInterface_Lumra_impl> impl_;
};

} // namespace mavlenui
