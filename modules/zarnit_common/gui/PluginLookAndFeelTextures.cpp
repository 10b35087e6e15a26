// The theme's texture slots: a software image each and one GPU copy per OpenGL context.
#include "zarnit_common/gui/PluginImageLoading.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"

namespace
{
    constexpr int textureWidth = 1024;
    // Stored as a slot's path by releaseEditorTextures, so that the path comparison in setTexture
    // fails and the image is loaded again.
    const juce::String forceReloadMarker { "<force>" };

    bool isValidSlot (int slot) { return slot >= 0 && slot < PluginLookAndFeelManager::textureSlotCount; }
}

// Works in two steps under one lock: first the software image, then the current context's copy,
// which is drawn from it and so needs it up to date.
bool PluginLookAndFeelManager::setTexture (int slot, const juce::String& path, int height, const void* embeddedData,
                                           size_t embeddedSize)
{
    if (! isValidSlot (slot) || height <= 0)
        return false;

    const std::scoped_lock lock (textureMutex);
    auto& texture = textureSlots[(size_t) slot];
    bool loaded = false;
    if (path != texture.path || ! texture.image.isValid())
    {
        // A new image is made rather than the old one overwritten, because images handed out
        // earlier share their pixels and may still be drawn on another thread.
        juce::Image image (juce::Image::ARGB, textureWidth, height, true, juce::SoftwareImageType());
        loadImageWithFallback (image, embeddedData, embeddedSize, path);
        texture.image = image;
        texture.path = path;
        // Makes the copies of all contexts stale at once: a copy stamped 1 no longer matches
        // version 2, and each is rebuilt when its own context next calls setTexture.
        ++texture.version;
        loaded = true;
    }

    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr || findEditorTextureLocked (slot, context).isValid())
        return loaded;

    // The context's copy is drawn from the software image: the same pixels, decoded once.
    auto& copy = texture.contextImages[context];
    // Needs the context to be current, both to create the new frame buffer and to let go of the
    // old copy it replaces.
    copy.image = juce::Image (juce::OpenGLImageType().create (juce::Image::ARGB, textureWidth, height, true));
    if (copy.image.isValid())
    {
        juce::Graphics g (copy.image);
        g.drawImageAt (texture.image, 0, 0);
    }
    // Stamped even if creation failed; findEditorTextureLocked still rejects a copy without a
    // frame buffer, so the next call tries again.
    copy.version = texture.version;
    return true;
}

// The caller must already hold textureMutex. The mutex is not recursive, so setTexture and
// drawTexture use this form, and findEditorTexture is the one that locks.
juce::Image PluginLookAndFeelManager::findEditorTextureLocked (int slot, juce::OpenGLContext* context)
{
    if (context == nullptr || ! isValidSlot (slot))
        return {};
    const auto& texture = textureSlots[(size_t) slot];
    const auto found = texture.contextImages.find (context);
    if (found == texture.contextImages.end() || found->second.version != texture.version)
        return {};
    const auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (found->second.image);
    // An entry of the right version can still lack a usable texture; it then counts as missing.
    if (frameBuffer == nullptr || frameBuffer->getTextureID() == 0)
        return {};
    return found->second.image;
}

juce::Image PluginLookAndFeelManager::findEditorTexture (int slot, juce::OpenGLContext* context)
{
    const std::scoped_lock lock (textureMutex);
    return findEditorTextureLocked (slot, context);
}

juce::Image PluginLookAndFeelManager::getTexture (int slot, bool forCurrentContext)
{
    if (! isValidSlot (slot))
        return {};
    const std::scoped_lock lock (textureMutex);
    if (forCurrentContext)
        return findEditorTextureLocked (slot, juce::OpenGLContext::getCurrentContext());
    return textureSlots[(size_t) slot].image;
}

juce::uint64 PluginLookAndFeelManager::getTextureVersion (int slot)
{
    // Zero is also the version of a slot that has not been loaded or marked yet.
    if (! isValidSlot (slot))
        return 0;
    const std::scoped_lock lock (textureMutex);
    return textureSlots[(size_t) slot].version;
}

void PluginLookAndFeelManager::releaseEditorTextures()
{
    const std::scoped_lock lock (textureMutex);
    if (auto* context = juce::OpenGLContext::getCurrentContext())
    {
        // Only this context's copies go, since GPU resources have to be freed where their context
        // is current.
        for (auto& texture : textureSlots)
            texture.contextImages.erase (context);
        return;
    }
    // With no context current, nothing can be freed here, so the copies stay in the map and merely
    // become stale. The software image stays too, and drawTexture can use it until the reload.
    for (auto& texture : textureSlots)
    {
        texture.path = forceReloadMarker;
        ++texture.version;
    }
}

std::vector<juce::Image> PluginLookAndFeelManager::takeEditorTextures (juce::OpenGLContext* context)
{
    std::vector<juce::Image> taken;
    const std::scoped_lock lock (textureMutex);
    // Extracting takes the entry out of the map while the returned image keeps the pixels alive,
    // so the GPU release happens when the caller drops the vector. Stale copies are taken as well.
    for (auto& texture : textureSlots)
        if (auto node = texture.contextImages.extract (context); ! node.empty())
            taken.push_back (node.mapped().image);
    return taken;
}

void PluginLookAndFeelManager::drawTexture (juce::Graphics& g, juce::Rectangle<float> area, bool rotated, float opacity,
                                            int slot, int shape, bool cover)
{
    // Textures belong to dark-looking themes only.
    if (getEffectiveColour (THEME_COLOUR_NORMAL).getBrightness() >= 0.5f || ! isValidSlot (slot))
        return;

    // Only the image handle is fetched under the lock. It shares ownership of the pixels, so the
    // drawing below can run unlocked even if another thread replaces the slot's image.
    juce::Image image;
    {
        const std::scoped_lock lock (textureMutex);
        if (auto* context = juce::OpenGLContext::getCurrentContext())
            image = findEditorTextureLocked (slot, context);
        // Falls back to the software image when there is no context or its copy is missing or
        // stale.
        if (! image.isValid())
            image = textureSlots[(size_t) slot].image;
    }
    if (! image.isValid())
        return;

    const auto w = (float) image.getWidth(), h = (float) image.getHeight();
    juce::AffineTransform transform;
    if (cover)
    {
        // The larger ratio fills the area both ways, and the excess is split evenly between the
        // two sides. A 1024 x 512 image in a 512 x 512 area gets scale 1 and x = -256 from the
        // left edge.
        const float scale = std::max (area.getHeight() / h, area.getWidth() / w);
        const float x = area.getX() + (area.getWidth() - scale * w) / 2.0f;
        const float y = area.getY() + (area.getHeight() - scale * h) / 2.0f;
        // A negative scale turns the image by half a turn but leaves it left of and above the
        // origin; moving it by its scaled size brings it back before it is placed.
        transform = rotated ? juce::AffineTransform::scale (-scale, -scale).translated (scale * w, scale * h).translated (x, y)
                            : juce::AffineTransform::scale (scale).translated (x, y);
    }
    else
    {
        // Without cover the image keeps its size and starts at the area's top left. Turning about
        // its own centre leaves its bounds where they were.
        transform = rotated ? juce::AffineTransform::rotation (juce::MathConstants<float>::pi, w / 2.0f, h / 2.0f)
                                  .translated (area.getX(), area.getY())
                            : juce::AffineTransform::translation (area.getX(), area.getY());
    }

    juce::Graphics::ScopedSaveState saved (g);
    // An image fill carries opaque black as its colour; the opacity comes on top.
    g.setFillType (juce::FillType (image, transform));
    // Has to follow setFillType, which replaces the whole fill, opacity included.
    g.setOpacity (opacity);
    if (shape == TEXTURE_SHAPE_RECTANGLE)
        g.fillRect (area);
    else if (shape == TEXTURE_SHAPE_ELLIPSE)
        g.fillEllipse (area);
    else
        g.fillRoundedRectangle (area, 5.0f);
}
