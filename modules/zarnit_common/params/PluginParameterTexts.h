#pragma once

// The texts of each parameter index: ID (the key in state trees, presets, the traits file and
// the host), display name (host parameter name), label (caption on the editor's pages) and
// description (tooltip). The results are static, NUL-terminated UTF-8 texts, never null, that
// callers may keep for the life of the process; convert with juce::String::fromUTF8.
// An index outside the kind's space yields the fallback noted beside each lookup.
// Any thread, constant time, no allocation.

const char* getFloatParameterId (int index);          // fallback: the ID of float 0
const char* getFloatParameterName (int index);        // fallback: the name of float 0
const char* getFloatParameterLabel (int index);       // fallback: empty
const char* getFloatParameterDescription (int index); // fallback: empty

// Ints have no label: their captions and choice texts come from getChoiceNames.
const char* getIntParameterId (int index);          // fallback: the ID of int 0
const char* getIntParameterName (int index);        // fallback: the name of int 0
const char* getIntParameterDescription (int index); // fallback: the description of int 0

const char* getBoolParameterId (int index);          // fallback: the ID of bool 0
const char* getBoolParameterName (int index);        // fallback: the name of bool 0
const char* getBoolParameterLabel (int index);       // fallback: the label of bool 0
const char* getBoolParameterDescription (int index); // fallback: the description of bool 0
