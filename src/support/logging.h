#pragma once
// System-log categories: one per component, "com.orvantelisoft.vesko.mac.<Category>", or
// "com.orvantelisoft.vesko.<Category>" for code shared with the keyboard application.
//
//   VESKO_DECLARE_LOGGING_CATEGORY(lcRecording)             // in a header, if shared
//   VESKO_LOGGING_CATEGORY(lcRecording, "Recording")          // in one .cpp
//   qCInfo(lcRecording) << "started";

#include <QLoggingCategory>

#define VESKO_DECLARE_LOGGING_CATEGORY(name) Q_DECLARE_LOGGING_CATEGORY(name)
#define VESKO_LOGGING_CATEGORY(name, category) Q_LOGGING_CATEGORY(name, "com.orvantelisoft.vesko.mac." category)
#define VESKO_SHARED_LOGGING_CATEGORY(name, category) Q_LOGGING_CATEGORY(name, "com.orvantelisoft.vesko." category)
