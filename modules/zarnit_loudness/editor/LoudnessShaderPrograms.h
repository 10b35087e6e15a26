#pragma once

#include "zarnit_common/gui/PluginGlVertexBatch.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <memory>

// Locations of the uniforms a program uses, in catalogue order; null where a program does not
// use the name (an absent uniform is never set).
struct LoudnessShaderUniforms
{
    static constexpr const char* names[20] = {
        "resolution", "hud", "center", "rectOverscan", "rectInner", "rectOuter", "background", "foreground",
        "sourceTexture", "panelTexture", "meterTexture", "themeParam", "mousePos", "bandBounds", "bandColor",
        "traceParam", "deltaFieldWeight", "deltaFieldParam", "shaderParam", "panelParam",
    };
    enum Index
    {
        resolution, hud, center, rectOverscan, rectInner, rectOuter, background, foreground, sourceTexture,
        panelTexture, meterTexture, themeParam, mousePos, bandBounds, bandColor, traceParam, deltaFieldWeight,
        deltaFieldParam, shaderParam, panelParam, count
    };

    std::array<std::unique_ptr<juce::OpenGLShaderProgram::Uniform>, count> handles;

    void find (juce::OpenGLShaderProgram& program);
    juce::OpenGLShaderProgram::Uniform* operator[] (Index index) const noexcept { return handles[(size_t) index].get(); }
};

// One entry of the program table: empty when its program failed to build.
struct LoudnessShaderProgram
{
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    PluginGlVertexAttributes attributes;
    LoudnessShaderUniforms uniforms;

    bool isUsable() const noexcept { return program != nullptr; }
};

// The editor's fifteen programs from the shader catalogue. Render thread, GL mutex held.
class LoudnessShaderPrograms
{
public:
    enum Index
    {
        firstDelta = 0,      // 0..5 by "deltaFieldType"
        noDelta = 6,
        null = 7,
        threshold = 8,
        overlay = 9,
        panel = 10,
        firstRaster = 11,    // 11..14: plain, rotated, flipped, both
        count = 15
    };

    // Builds every program from a catalogue document ({"shaders": {...}}); sources are translated
    // for OpenGL 3.0 and later (version as ten times the number). A failed build leaves its entry
    // empty and writes the compiler's log once. Returns the number of programs that built.
    int build (juce::OpenGLContext& context, int glVersion, const juce::var& catalogue);

    // The catalogue the process's preset library holds, copied under its mutex.
    static juce::var copyLibraryCatalogue();

    void release();

    LoudnessShaderProgram& operator[] (int index) { return entries[(size_t) index]; }
    const LoudnessShaderProgram& operator[] (int index) const { return entries[(size_t) index]; }

private:
    std::array<LoudnessShaderProgram, count> entries;
};
