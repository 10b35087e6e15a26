/*
 * Hands out one constant factory record, built on the first call and shared by later callers; its
 * creation entry is bound to the product's document controller and to this same function.
 */
#include "zarnit_loudness/ara/LoudnessARAFactory.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARADocumentController.h"

const PluginARAFactory& getLoudnessARAFactory()
{
    static const PluginARAFactory factory {
        sizeof (PluginARAFactory),
        "com.ZarnitSoftware.ZarnitCorvalen.factory",
        "Zarnit Corvalen ARA",
        "Zarnit Software",
        "6.1.6",
        "com.ZarnitSoftware.ZarnitCorvalen.aradocumentarchive.1",
        0,
        nullptr,
        &PluginARADocumentController::createWith<LoudnessARADocumentController, &getLoudnessARAFactory>,
    };
    return factory;
}
