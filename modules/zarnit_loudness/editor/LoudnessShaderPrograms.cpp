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
        // Until the global settings were read the library holds only the embedded text.
        text = library.shaders.isVoid() ? library.shadersJson : juce::JSON::toString (library.shaders, true);
    }
    // Parsed after the mutex is released: a copy of our own, shared with nobody.
    return juce::JSON::parse (text);
}

namespace
{
    // The catalogue may come from the settings file: anything that is not a text reads as empty.
    juce::String textAt (const juce::var& value)
    {
        return value.isString() ? value.toString() : juce::String();
    }

    juce::String textAt (const juce::var& array, int index)
    {
        const auto* items = array.getArray();
        return items != nullptr && index < items->size() ? textAt (items->getReference (index)) : juce::String();
    }
}

int LoudnessShaderPrograms::build (juce::OpenGLContext& context, int glVersion, const juce::var& catalogue)
{
    const auto shaders = catalogue.getProperty ("shaders", {});
    const auto vertexSource = textAt (shaders.getProperty ("vertexShader", {}));
    const bool translate = glVersion >= 30;

    const auto buildEntry = [&] (int index, const juce::String& fragmentSource, const juce::String& name)
    {
        auto& entry = entries[(size_t) index];
        entry = {};
        auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
        const auto vertex = translate ? juce::OpenGLHelpers::translateVertexShaderToV3 (vertexSource) : vertexSource;
        const auto fragment = translate ? juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentSource) : fragmentSource;
        if (vertexSource.isEmpty() || fragmentSource.isEmpty() || ! program->addVertexShader (vertex) || ! program->addFragmentShader (fragment)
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
    const auto deltas = shaders.getProperty ("deltaShaders", {}), rasters = shaders.getProperty ("rasterShaders", {});
    for (int i = 0; i < 6; ++i)
        built += buildEntry (firstDelta + i, textAt (deltas, i), "delta " + juce::String (i));
    for (int i = 0; i < 4; ++i)
        built += buildEntry (firstRaster + i, textAt (rasters, i), "raster " + juce::String (i));
    const std::pair<int, const char*> singles[] = { { noDelta, "nodeltaShader" }, { null, "nullShader" },
                                                    { threshold, "thresholdShader" }, { overlay, "overlayShader" },
                                                    { panel, "panelShader" } };
    for (const auto& [index, key] : singles)
        built += buildEntry (index, textAt (shaders.getProperty (key, {})), key);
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
