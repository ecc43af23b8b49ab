#pragma once
// @brief What interrupted downloads and installations leave under the model root, and its
// removal.
//
// An installer stages a model beside its place (".<name>.installing-<id>") and may set the old
// one aside (".<name>.replaced-<id>", "<name>.previous-<uuid>"); a download keeps its partial
// file ("<uuid>.part") and resume record ("<sha256>.resume") in a ".partial" folder and its
// finished, unchecked file as "<uuid>.download". A kill, a crash or a full disk leaves any of
// them behind. sweep() removes them, except the resume records of files an asset table still
// names (and their partial files), which the next download continues from. It runs where
// nothing downloads or installs: at start-up, and in the engine's folder after its
// installation. The entries are few and removing a folder takes milliseconds.

#include <QSet>
#include <QString>

namespace vesko::leftovers {

struct Swept {
    int entries = 0;
    qint64 bytes = 0;
};

/// A name an installer gives a folder while it stages or sets aside a model.
bool isStagingName(const QString &name);

/// Sweeps `root` (the model root) and its "Downloads" tree, or only the download folder of the
/// engine `only` names (its raw value) besides the root. `wanted` holds the digests of every
/// file the asset tables name; empty, every resume record is kept.
Swept sweep(const QString &root, const QSet<QString> &wanted, const QString &only = {});

} // namespace vesko::leftovers
