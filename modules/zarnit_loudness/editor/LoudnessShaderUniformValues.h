#pragma once

#include "zarnit_loudness/editor/LoudnessShaderPrograms.h"

#include <array>

class Loudness;
class PluginLookAndFeelManager;

// What the uniforms of one frame are made of, read once at the start of the frame on the render
// thread (parameters are lock-free reads of the engine's store; colours are the manager's).
struct LoudnessUniformFrame
{
    double timeMs = 0.0;
    float frameWidth = 1.0f, frameHeight = 1.0f;    // frame-buffer size
    float editorWidth = 1.0f, editorHeight = 1.0f;  // logical editor size
    std::array<float, 4> viewportRect {};           // frame-buffer pixels x, y, w, h
    std::array<float, 2> viewportCentre {};
    juce::Colour background;
    std::array<juce::Colour, 4> effective;
    std::array<float, 3> shaderParams {}, panelParams {}, deltaParams {};
    float fadeWeight = 0.0f, gainReduction = 0.0f, halfRange = 0.0f;
    float mouseX = 0.0f, mouseY = 0.0f;             // relative to the editor, logical pixels
    bool preferDark = false, deltaField = false, vibeCheck = false, breath = false, milkMode = false, barMode = false;
    int deltaFieldType = 0;

    static LoudnessUniformFrame read (const Loudness& engine, const PluginLookAndFeelManager& manager);
};

// Sets every present uniform of a program except those of the raster draw; the program is current.
// w, h: the pass's viewport; zeroShaderParam2 clears shaderParam.y; themeZ and themeW go into
// themeParam; shaderParam3Scale scales shaderParam.z.
void applyUniforms (const LoudnessShaderUniforms& uniforms, const LoudnessUniformFrame& frame, float w, float h,
                    bool zeroShaderParam2, float themeZ, float themeW, float shaderParam3Scale);

// The foreground colour: output colour towards the one panelParam2 selects.
juce::Colour getShaderForeground (const LoudnessUniformFrame& frame);
