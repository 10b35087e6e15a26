/*
 * Puts a record into its starting state; the constructor calls it too, so both paths agree.
 */
#include "zarnit_loudness/metering/LoudnessMeasurementRecord.h"

void LoudnessMeasurementRecord::reset()
{
    for (auto& list : values)
        list.clear();
    for (auto& list : referenceValues)
        list.clear();
    present.fill (false);
    firstRow.fill (firstRowDefault);
    secondRow.fill (0.0f);
    firstText.clear();
    secondText.clear();
}
