#include "zarnit_loudness/editor/LoudnessShaderPrograms.h"

#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"

using namespace juce::gl;

void LoudnessShaderUniforms::find (juce::OpenGLShaderProgram& program)
{
    for (size_t i = 0; i < handles.size(); ++i)
    {
        handles[i].reset();
        if (glGetUniformLocation (program.getProgramID(), names[i]) >= 0)
            handles[i] = std::make_unique<juce::OpenGLShaderProgram::Uniform> (program, names[i]);
    }
}

juce::var LoudnessShaderPrograms::copyLibraryCatalogue()
{
    juce::String text;
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        text = juce::JSON::toString (library.shaders, true);
    }
    // Parsed after the mutex is released: a copy of our own, shared with nobody.
    return juce::JSON::parse (text);
}

int LoudnessShaderPrograms::build (juce::OpenGLContext& context, int glVersion, const juce::var& catalogue)
{
    const auto& shaders = catalogue["shaders"];
    const auto vertexSource = shaders["vertexShader"].toString();
    const bool translate = glVersion >= 30;

    const auto buildEntry = [&] (int index, const juce::String& fragmentSource, const juce::String& name)
    {
        auto& entry = entries[(size_t) index];
        entry = {};
        auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
        const auto vertex = translate ? juce::OpenGLHelpers::translateVertexShaderToV3 (vertexSource) : vertexSource;
        const auto fragment = translate ? juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentSource) : fragmentSource;
        if (fragmentSource.isEmpty() || ! program->addVertexShader (vertex) || ! program->addFragmentShader (fragment)
            || ! program->link())
        {
            // Written once per build; the pass that needs the program is skipped.
            juce::Logger::writeToLog ("Shader program \"" + name + "\" did not build: " + program->getLastError());
            return 0;
        }
        entry.program = std::move (program);
        entry.attributes.find (*entry.program);
        entry.uniforms.find (*entry.program);
        return 1;
    };

    int built = 0;
    for (int i = 0; i < 6; ++i)
        built += buildEntry (firstDelta + i, shaders["deltaShaders"][i].toString(), "delta " + juce::String (i));
    for (int i = 0; i < 4; ++i)
        built += buildEntry (firstRaster + i, shaders["rasterShaders"][i].toString(), "raster " + juce::String (i));
    built += buildEntry (noDelta, shaders["nodeltaShader"].toString(), "nodelta");
    built += buildEntry (null, shaders["nullShader"].toString(), "null");
    built += buildEntry (threshold, shaders["thresholdShader"].toString(), "threshold");
    built += buildEntry (overlay, shaders["overlayShader"].toString(), "overlay");
    built += buildEntry (panel, shaders["panelShader"].toString(), "panel");
    return built;
}

void LoudnessShaderPrograms::release()
{
    // Attribute and uniform sets go before their programs: delta and single programs first,
    // then the raster ones.
    for (auto& entry : entries)
    {
        entry.attributes = {};
        entry.uniforms = {};
    }
    for (auto& entry : entries)
        entry.program = nullptr;
}
