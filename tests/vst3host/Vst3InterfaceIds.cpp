// The IDs of the SDK interfaces the test hosts use, defined once for all of
// them, and the SDK's own FUnknown helpers (ID comparison, atomic counts),
// which are source the SDK ships beside its headers. A host that uses an
// interface not named here fails to link until it is added.

#define INIT_CLASS_IID
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <pluginterfaces/base/funknown.cpp>
