#pragma once
// The service's root object, the default interface of CLASS_ComTescaroService.
//
// Life: Initialize loads the engine and creates the six sub-services
// (ScannerService, ImageLoader, Recognizer, SettingsFactory, PresetCatalog,
// JsonSerializer); the getters hand out those same objects and fail before
// Initialize and after Shutdown, with E_ILLEGAL_METHOD_CALL and a Russian
// description. Shutdown releases the engine: a sub-service still held by a
// client then refuses the members that need the engine (LoadFromFile,
// Recognize, FindScanners, Scan, Run), while value objects (settings,
// results, the serializer) keep working. Initialize may follow Shutdown.
// Initialize twice and Shutdown without Initialize succeed and do nothing.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"

namespace tescaro::server {

ComPtr<IComTescaroService> MakeTescaroService();

}  // namespace tescaro::server
