/*
 * Gathers engine parameters and theme colours into one frame value, then derives a program's
 * uniforms from it, so that passes given the same frame agree on time, colours and parameters.
 * read() leaves the frame and editor sizes, viewport, fade weight and mouse position at their
 * defaults; they have to be filled in before applyUniforms() can give meaningful results. The pass
 * size w and h may differ from the frame size, and several values are rescaled between the two.
 */
#include "zarnit_loudness/editor/LoudnessShaderUniformValues.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/editor/LoudnessEditorColours.h"
#include "zarnit_loudness/engine/Loudness.h"

namespace
{
    // The colour's own alpha is dropped; the shader receives 1.
    void setColour (juce::OpenGLShaderProgram::Uniform* uniform, juce::Colour c)
    {
        if (uniform != nullptr)
            uniform->set (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), 1.0f);
    }

    template <typename... Values>
    void setIf (juce::OpenGLShaderProgram::Uniform* uniform, Values... values)
    {
        if (uniform != nullptr)
            uniform->set (values...);
    }
}

LoudnessUniformFrame LoudnessUniformFrame::read (const Loudness& engine, const PluginLookAndFeelManager& manager)
{
    LoudnessUniformFrame f;
    f.timeMs = engine.getTimeMs();
    f.background = getEditorBackgroundColour (&manager);
    for (int i = 0; i < 4; ++i)
        f.effective[(size_t) i] = manager.getEffectiveColour (i);
    // Relies on the three parameters of each group having consecutive ids, starting at the one
    // named here.
    for (int i = 0; i < 3; ++i)
    {
        f.shaderParams[(size_t) i] = engine.getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM_1 + i);
        f.panelParams[(size_t) i] = engine.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1 + i);
        f.deltaParams[(size_t) i] = engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_X + i);
    }
    f.gainReduction = engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION);
    f.halfRange = engine.getSmoothedHalfRange();
    f.preferDark = engine.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK);
    f.deltaField = engine.getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD);
    f.vibeCheck = engine.getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK);
    f.breath = engine.getBool (PLUGIN_PARAM_BOOL_BREATH);
    f.milkMode = engine.getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    f.barMode = engine.getBool (PLUGIN_PARAM_BOOL_BAR_MODE);
    f.deltaFieldType = engine.getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE);
    return f;
}

juce::Colour getShaderForeground (const LoudnessUniformFrame& f)
{
    // The comparisons are strict, so a selector of exactly 0.25 already picks the source colour
    // and 0.75 the output colour, which leaves the result unblended.
    const float selector = f.panelParams[1];
    const int towards = selector < 0.25f ? THEME_COLOUR_NORMAL
                      : selector < 0.5f  ? THEME_COLOUR_SOURCE
                      : selector < 0.75f ? THEME_COLOUR_TARGET
                                         : THEME_COLOUR_OUTPUT;
    // The blend runs the other way without preferDark: a parameter of 0.3 then moves 0.7 of the
    // way to the selected colour. panelParam.z is flipped alike.
    const float amount = f.preferDark ? f.panelParams[2] : 1.0f - f.panelParams[2];
    return f.effective[THEME_COLOUR_OUTPUT].interpolatedWith (f.effective[(size_t) towards], amount);
}

void applyUniforms (const LoudnessShaderUniforms& u, const LoudnessUniformFrame& f, float w, float h,
                    bool zeroShaderParam2, float themeZ, float themeW, float shaderParam3Scale)
{
    using U = LoudnessShaderUniforms;
    const double t = f.timeMs;
    const auto seconds = (float) (t / 1000.0);
    const float sinT = std::sin (seconds), cosT = std::cos (seconds);

    setIf (u[U::resolution], w, h, std::sin (seconds / 3.0f), 0.5f + 0.5f * (float) std::sin (t));
    const auto& vp = f.viewportRect;
    // Scales the viewport from frame to pass pixels: x = 200 in an 800 wide frame becomes 100 for
    // a 400 wide pass.
    setIf (u[U::hud], vp[0] * w / f.frameWidth, vp[1] * h / f.frameHeight, vp[2] * w / f.frameWidth, vp[3] * h / f.frameHeight);
    setIf (u[U::center], f.viewportCentre[0], f.viewportCentre[1]);
    setIf (u[U::themeParam], 1024.0f, 576.0f, themeZ, themeW);
    setColour (u[U::background], f.background);
    setColour (u[U::foreground], getShaderForeground (f));
    // Samplers take integer texture units, hence the casts; textures must be bound to units 0, 1
    // and 2 to match.
    setIf (u[U::sourceTexture], (GLint) 0);
    setIf (u[U::panelTexture], (GLint) 1);
    setIf (u[U::meterTexture], (GLint) 2);
    setIf (u[U::deltaFieldWeight], f.deltaField || f.vibeCheck ? f.fadeWeight : 0.0f);

    float amplitude = 1.0f;
    // vibeCheck wins when both flags are on: a gain reduction of 4 gives an amplitude of 1.
    if (f.breath || f.vibeCheck)
        amplitude = f.vibeCheck ? 0.25f * f.gainReduction : 10.0f * f.halfRange;
    // The sway factors run from 0.75 to 1.25 over time. The third value also grows as the pass
    // gets narrower than the frame, so w must not be zero.
    setIf (u[U::deltaFieldParam], (1.0f + 0.25f * sinT) * f.deltaParams[0], (1.0f + 0.25f * cosT) * f.deltaParams[1],
           f.frameWidth / w * (1.0f + 0.25f * sinT) * f.deltaParams[2], amplitude);
    setIf (u[U::shaderParam], f.shaderParams[0] * f.fadeWeight, zeroShaderParam2 ? 0.0f : f.shaderParams[1],
           shaderParam3Scale * f.shaderParams[2], f.milkMode ? 1.0f : 0.0f);
    setIf (u[U::panelParam], f.panelParams[0], f.panelParams[1], f.preferDark ? f.panelParams[2] : 1.0f - f.panelParams[2],
           f.milkMode ? 1.0f : 0.0f);
    // Logical pixels become frame-buffer pixels with y counted from the bottom: mouseY 100 in a
    // 500 high editor and a 1000 high frame gives 800. The lower limit of 1 avoids dividing by
    // zero.
    setIf (u[U::mousePos], f.mouseX * f.frameWidth / std::max (1.0f, f.editorWidth),
           f.frameHeight - f.mouseY * f.frameHeight / std::max (1.0f, f.editorHeight), 0.0f, 0.0f);
}
