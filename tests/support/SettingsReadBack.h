#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// A settings file's pairs as another reader sees them; flags a missing or unreadable file.
inline juce::StringPairArray readBack(const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile reader(file, options);
    EXPECT_TRUE(file.existsAsFile() && reader.isValidFile()) << file.getFullPathName();
    return reader.getAllProperties();
}
