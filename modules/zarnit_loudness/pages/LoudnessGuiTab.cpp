#include "zarnit_loudness/pages/LoudnessGuiTab.h"

LoudnessGuiTab::LoudnessGuiTab() { startTimer (timerPeriodMs); }

LoudnessGuiTab::~LoudnessGuiTab() { stopTimer(); }

void LoudnessGuiTab::timerCallback() {}
