#pragma once
// Downloads of the Parakeet and Whisper models: their publishers' files at the pinned revisions
// of the asset tables (parakeet-assets.json, whisper-assets.json), all of a model under one
// retry wrapper with its stall watchdog, and the Whisper tokenizer with a retry loop of its own.
//
// What they fetch is the model as published; installation turns it into the engine's folder
// (LocalRecognitionService::install), which is what a user waits for after the transfer.
//
//   const QString published = co_await enginedownload::downloadParakeet(context, downloads, progress, token);

#include "localrecognitionengine.h"
#include "modeldownload.h"

#include <QCoroTask>
#include <QString>

namespace vesko::enginedownload {

inline QString parakeetText() { return QStringLiteral("Загружаем Parakeet…"); }
inline QString whisperText() { return QStringLiteral("Загружаем Whisper…"); }
inline QString tokenizerText() { return QStringLiteral("Загружаем словарь Whisper…"); }
/// While the published files become the engine's folder.
inline QString convertingText() { return QStringLiteral("Подготавливаем модель для компьютера…"); }

/// Fetches Parakeet's files into "<folder>/<repository folder name>" and returns that folder.
QCoro::Task<QString> downloadParakeet(ModelDownloadContext &context, QString folder, ModelProgress progress,
                                      CancellationToken token = {});

/// Fetches the files of the Whisper variant of `engine` into "<base>/<repository folder name>"
/// and returns that folder.
QCoro::Task<QString> downloadWhisper(ModelDownloadContext &context, LocalRecognitionEngine engine, QString base,
                                     ModelProgress progress, CancellationToken token = {});

/// Makes sure the tokenizer files are in `tokenizerFolder` or `searchFolder`, fetching them into
/// `tokenizerFolder` when neither has them: four attempts at most, 3, 10 and 30 s apart, no
/// watchdog, no progress.
QCoro::Task<> loadWhisperTokenizer(ModelDownloadContext &context, QString tokenizerFolder, QString searchFolder,
                                   CancellationToken token = {});

} // namespace vesko::enginedownload
