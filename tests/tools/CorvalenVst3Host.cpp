// A small headless VST3 host for end-to-end tests of the built plug-in.
//
//   corvalen_vst3_host --plugin <bundle.vst3> [--rate 48000] [--block 512]
//                      [--input in.wav] [--output out.wav]
//                      [--state-in state.bin] [--state-out state.bin]
//                      [--chunk-in chunk.bin] [--chunk-out chunk.bin]
//                      [--set-program N]
//                      [--set-parameter NAME=NORMALISED]
//                      [--editor-grab shot.png [--editor-ms 30000]]
//                      [--parameter-stress PASSES]
//
// It loads the bundle, prepares it, optionally restores a state, optionally moves every parameter
// from the message thread while an audio thread processes noise (as plug-in validators do),
// processes the input file in blocks of the given length (timing the plug-in's processing calls),
// writes the output as 32-bit float WAV, optionally saves the state, and prints one JSON object
// describing what it saw: among it the plug-in code of the module's audio class and, for a bundle
// that exports the ARA accessor, its ARA factory settings. Exit code 0 on success, 1 on any failure (with "error" in the JSON).

#include "support/display/TestDisplayHost.h"
#include "support/display/TestScreenGrab.h"
#include "zarnit_common/ara/PluginARAInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <time.h>
#include <iostream>
#include <thread>

namespace
{
juce::String getOption (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const auto index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
}

// The screen once the editor's centre shows anything but black, and one more second of frames
// after that; at the latest after limitMs. An OpenGL editor's first frame can take seconds on a
// loaded machine and longer in an instrumented build.
juce::Image grabOncePainted (juce::Component& editor, int limitMs)
{
    const auto centre = editor.getScreenBounds().getCentre();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, limitMs);
    for (;;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        const auto screen = grabScreen();
        const bool painted = screen.isValid() && screen.getPixelAt (centre.x, centre.y).getARGB() != 0xff000000;
        if (painted)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        if (painted || juce::Time::getMillisecondCounter() >= deadline)
            return painted ? grabScreen() : screen;
    }
}

// Paths on the command line may be relative to the working directory.
juce::File getFileOption (const juce::StringArray& args, const juce::String& name)
{
    const auto path = getOption (args, name);
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::var describeBuses (juce::AudioPluginInstance& plugin, bool isInput)
{
    juce::Array<juce::var> buses;
    for (int i = 0; i < plugin.getBusCount (isInput); ++i)
    {
        auto* bus = plugin.getBus (isInput, i);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", bus->getName());
        entry->setProperty ("channels", bus->getNumberOfChannels());
        entry->setProperty ("enabled", bus->isEnabled());
        buses.add (juce::var (entry));
    }
    return buses;
}

juce::var describeParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::var> names;
    for (auto* parameter : plugin.getParameters())
        names.add (parameter->getName (1024));
    return names;
}

struct ProcessResult
{
    juce::int64 frames = 0;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    double inputRms = 0.0, outputRms = 0.0;
    double processSeconds = 0.0;    // in the plug-in's processBlock calls only
    double processCpuSeconds = 0.0; // the same on this thread's processor clock
};

// The processor time this thread has used: unlike the wall clock it does not run on while the
// thread waits for a busy core.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

double bufferEnergy (const juce::AudioBuffer<float>& buffer, int channels, int frames)
{
    double energy = 0.0;
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < frames; ++i)
            energy += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    return energy;
}

// Runs the whole input file through the plug-in in fixed blocks and writes the output.
juce::String processFile (juce::AudioPluginInstance& plugin, const juce::File& input, const juce::File& output,
                          int blockSize, ProcessResult& result)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        return "cannot read input file " + input.getFullPathName();

    const int inputChannels = plugin.getTotalNumInputChannels();
    const int outputChannels = plugin.getTotalNumOutputChannels();
    const int mainInputChannels = plugin.getMainBusNumInputChannels();
    const int bufferChannels = juce::jmax (inputChannels, outputChannels);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (output != juce::File())
    {
        output.deleteFile();
        auto stream = output.createOutputStream();
        if (stream == nullptr)
            return "cannot write output file " + output.getFullPathName();
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), reader->sampleRate, (unsigned int) outputChannels, 32, {}, 0));
        if (writer == nullptr)
            return "cannot create WAV writer";
        stream.release();
    }

    juce::AudioBuffer<float> buffer (bufferChannels, blockSize);
    juce::MidiBuffer midi;
    double inputEnergy = 0.0, outputEnergy = 0.0;

    for (juce::int64 position = 0; position < reader->lengthInSamples; position += blockSize)
    {
        const int frames = (int) juce::jmin ((juce::int64) blockSize, reader->lengthInSamples - position);
        buffer.clear();
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), bufferChannels, frames);
        reader->read (&view, 0, frames, position, true, true);

        // File channels beyond the main input feed the sidechain; the rest stays silent.
        for (int channel = (int) reader->numChannels; channel < bufferChannels; ++channel)
            view.clear (channel, 0, frames);
        if (reader->numChannels == 1 && mainInputChannels > 1)
            view.copyFrom (1, 0, view, 0, 0, frames);

        result.inputPeak = juce::jmax (result.inputPeak, view.getMagnitude (0, frames));
        inputEnergy += bufferEnergy (view, juce::jmin (mainInputChannels, bufferChannels), frames);

        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        plugin.processBlock (view, midi);
        result.processCpuSeconds += threadCpuSeconds() - cpuStart;
        result.processSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        result.outputPeak = juce::jmax (result.outputPeak, view.getMagnitude (0, frames));
        outputEnergy += bufferEnergy (view, outputChannels, frames);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (view, 0, frames);
        result.frames += frames;
    }

    if (result.frames > 0)
    {
        result.inputRms = std::sqrt (inputEnergy / (double) (result.frames * juce::jmax (1, mainInputChannels)));
        result.outputRms = std::sqrt (outputEnergy / (double) (result.frames * juce::jmax (1, outputChannels)));
    }
    return {};
}

struct StressResult
{
    int parameterChanges = 0;
    juce::int64 blocks = 0;
    double seconds = 0.0;
    bool outputFinite = true;
};

// `passes` times, every parameter to a random value from this (the message) thread while another
// thread processes blocks of noise without pause; the message loop runs briefly between passes.
StressResult stressParameters (juce::AudioPluginInstance& plugin, int passes, int blockSize)
{
    StressResult result;
    std::atomic<bool> running { true };
    std::atomic<juce::int64> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (7);
        while (running.load())
        {
            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, 0.2f * (noise.nextFloat() - 0.5f));
            plugin.processBlock (buffer, midi);
            for (int channel = 0; channel < plugin.getTotalNumOutputChannels(); ++channel)
                if (! std::isfinite (buffer.getMagnitude (channel, 0, blockSize)))
                    finite.store (false);
            blocks.fetch_add (1);
        }
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Random values (11);
    for (int pass = 0; pass < passes; ++pass)
    {
        for (auto* parameter : plugin.getParameters())
        {
            parameter->setValueNotifyingHost (values.nextFloat());
            ++result.parameterChanges;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    running.store (false);
    audio.join();
    result.blocks = blocks.load();
    result.outputFinite = finite.load();
    return result;
}

// The shared library inside a bundle ("Contents/x86_64-linux/<name>.so").
juce::File findModuleBinary (const juce::File& bundle)
{
    const auto binaries = bundle.getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so");
    return binaries.isEmpty() ? juce::File() : binaries.getFirst();
}

// What the module itself says: the four-character plug-in code that ends the class ID of its
// audio module class, and the settings of the ARA factory behind its accessor, when it has one.
void describeModule (const juce::File& bundle, juce::DynamicObject& report)
{
    auto* module = dlopen (findModuleBinary (bundle).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return;
    using GetFactory = Steinberg::IPluginFactory* (*)();
    if (auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory")))
    {
        if (auto* factory = getFactory())
        {
            for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
            {
                Steinberg::PClassInfo info;
                if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
                    && juce::String (info.category) == kVstAudioEffectClass)
                    report.setProperty ("pluginCode", juce::String (info.cid + 12, 4));
            }
            factory->release();
        }
    }
    using GetARAFactory = const PluginARAFactory* (*)();
    if (auto getARAFactory = reinterpret_cast<GetARAFactory> (dlsym (module, "ZarnitCorvalenGetARAFactory")))
    {
        if (const auto* ara = getARAFactory())
        {
            juce::DynamicObject::Ptr settings (new juce::DynamicObject());
            settings->setProperty ("factoryID", ara->factoryID);
            settings->setProperty ("plugInName", ara->plugInName);
            settings->setProperty ("manufacturerName", ara->manufacturerName);
            settings->setProperty ("version", ara->version);
            settings->setProperty ("documentArchiveID", ara->documentArchiveID);
            settings->setProperty ("compatibleDocumentArchiveIDs", (int) ara->compatibleDocumentArchiveIDsCount);
            report.setProperty ("araFactory", juce::var (settings.get()));
        }
    }
    dlclose (module);
}

int fail (juce::DynamicObject& report, const juce::String& message)
{
    report.setProperty ("error", message);
    std::cout << juce::JSON::toString (juce::var (&report), true) << std::endl;
    return 1;
}
} // namespace

// A memory figure of the process in bytes from /proc/self/status (Linux): "VmRSS" the resident
// size now, "VmHWM" the largest it has been. 0 when it cannot be read.
juce::int64 statusBytes (const char* field)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith (juce::String (field) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return 0;
}

juce::int64 residentBytes()
{
    return statusBytes ("VmRSS");
}

int main (int argc, char* argv[])
{
    // As hosts do before they show plug-in windows (JUCE itself does it only for applications).
    installTestDisplayHost();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::DynamicObject::Ptr report (new juce::DynamicObject());
    const auto bundle = getFileOption (args, "--plugin").getFullPathName();
    const double sampleRate = getOption (args, "--rate", "48000").getDoubleValue();
    const int blockSize = juce::jmax (1, getOption (args, "--block", "512").getIntValue());

    const auto residentBeforeLoad = residentBytes();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle);
    if (descriptions.isEmpty())
        return fail (*report, "no VST3 plug-in found in " + bundle);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        return fail (*report, "cannot create plug-in: " + error);

    describeModule (juce::File (bundle), *report);
    report->setProperty ("name", plugin->getName());
    report->setProperty ("version", descriptions[0]->version);
    report->setProperty ("manufacturer", descriptions[0]->manufacturerName);
    report->setProperty ("inputs", describeBuses (*plugin, true));
    report->setProperty ("outputs", describeBuses (*plugin, false));
    report->setProperty ("parameterCount", plugin->getParameters().size());
    report->setProperty ("parameters", describeParameters (*plugin));
    report->setProperty ("programCount", plugin->getNumPrograms());
    if (plugin->getNumPrograms() > 0)
        report->setProperty ("program0", plugin->getProgramName (0));
    juce::Array<juce::var> programNames;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programNames.add (plugin->getProgramName (i));
    report->setProperty ("programs", programNames);

    const auto stateIn = getFileOption (args, "--state-in");
    if (stateIn != juce::File())
    {
        juce::MemoryBlock state;
        if (! stateIn.loadFileAsData (state))
            return fail (*report, "cannot read state file " + stateIn.getFullPathName());
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    // The plug-in's own block inside the host's state: what a project keeps of the component.
    const auto chunkIn = getFileOption (args, "--chunk-in");
    if (chunkIn != juce::File())
    {
        juce::MemoryBlock chunk, state;
        if (! chunkIn.loadFileAsData (chunk))
            return fail (*report, "cannot read chunk file " + chunkIn.getFullPathName());
        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (hostState, state);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    const auto program = getOption (args, "--set-program");
    if (program.isNotEmpty())
    {
        plugin->setCurrentProgram (program.getIntValue());
        report->setProperty ("currentProgram", plugin->getCurrentProgram());
    }

    const auto parameterSetting = getOption (args, "--set-parameter");
    if (parameterSetting.isNotEmpty())
    {
        // Hosted VST3 parameters are known by their display names.
        const auto name = parameterSetting.upToFirstOccurrenceOf ("=", false, false);
        const auto value = parameterSetting.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        bool found = false;
        for (auto* parameter : plugin->getParameters())
        {
            if (parameter->getName (200) == name)
            {
                parameter->setValueNotifyingHost (value);
                found = true;
            }
        }
        if (! found)
            return fail (*report, "no parameter " + name);
    }

    plugin->enableAllBuses();
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    // A plug-in announces its latency through a component restart that reaches the host on the
    // message thread, as in any host.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    report->setProperty ("latency", plugin->getLatencySamples());
    // What one loaded and prepared instance adds to the host's resident memory.
    report->setProperty ("residentAddedBytes", residentBytes() - residentBeforeLoad);

    const auto stressPasses = getOption (args, "--parameter-stress");
    if (stressPasses.isNotEmpty())
    {
        const auto stress = stressParameters (*plugin, juce::jmax (1, stressPasses.getIntValue()), blockSize);
        if (! stress.outputFinite)
            return fail (*report, "the output was not finite while the parameters moved");
        report->setProperty ("stressParameterChanges", stress.parameterChanges);
        report->setProperty ("stressBlocks", stress.blocks);
        report->setProperty ("stressSeconds", stress.seconds);
        report->setProperty ("residentAfterStressBytes", residentBytes() - residentBeforeLoad);
        report->setProperty ("peakResidentBytes", statusBytes ("VmHWM"));
    }

    // The plug-in's editor on the screen for a while, then a screenshot of the whole screen.
    const auto editorGrab = getFileOption (args, "--editor-grab");
    if (editorGrab != juce::File())
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return fail (*report, "the plug-in made no editor");
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto screen = grabOncePainted (*editor, getOption (args, "--editor-ms", "30000").getIntValue());
        report->setProperty ("editorWidth", editor->getWidth());
        report->setProperty ("editorHeight", editor->getHeight());
        if (! writePng (screen, editorGrab))
            return fail (*report, "cannot grab the screen into " + editorGrab.getFullPathName());
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    const auto input = getFileOption (args, "--input");
    if (input != juce::File())
    {
        ProcessResult result;
        const auto processError = processFile (*plugin, input, getFileOption (args, "--output"), blockSize, result);
        if (processError.isNotEmpty())
            return fail (*report, processError);
        report->setProperty ("frames", result.frames);
        report->setProperty ("inputPeak", result.inputPeak);
        report->setProperty ("outputPeak", result.outputPeak);
        report->setProperty ("inputRms", result.inputRms);
        report->setProperty ("outputRms", result.outputRms);
        report->setProperty ("processSeconds", result.processSeconds);
        report->setProperty ("processCpuSeconds", result.processCpuSeconds);
        // Storage a prepared instance holds but has not written yet is not resident: what the
        // instance adds once it has measured the file.
        report->setProperty ("residentAfterInputBytes", residentBytes() - residentBeforeLoad);
    }

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    report->setProperty ("stateBytes", (int) state.getSize());
    const auto stateOut = getFileOption (args, "--state-out");
    if (stateOut != juce::File() && ! stateOut.replaceWithData (state.getData(), state.getSize()))
        return fail (*report, "cannot write state file " + stateOut.getFullPathName());

    const auto chunkOut = getFileOption (args, "--chunk-out");
    if (chunkOut != juce::File())
    {
        const auto hostState = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        const auto* component = hostState != nullptr ? hostState->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock chunk;
        if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText())
            || ! chunkOut.replaceWithData (chunk.getData(), chunk.getSize()))
            return fail (*report, "cannot write chunk file " + chunkOut.getFullPathName());
    }

    plugin->releaseResources();
    plugin.reset();
    std::cout << juce::JSON::toString (juce::var (report.get()), true) << std::endl;
    return 0;
}
