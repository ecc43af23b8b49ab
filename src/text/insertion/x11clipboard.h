#pragma once
// @brief The CLIPBOARD selection with our own selection owner.
//
// Offers are served lazily from a window of ours, so the moment a requestor asks for the data
// is known, and who asked: the requestor window's client pid comes from the X-Resource
// extension (else the window's client is compared with the target's windows). Only requests
// for data by the target count as consumption; TARGETS, TIMESTAMP and requests by anybody
// else (clipboard managers) are served and not counted. Large transfers use INCR both ways.
// Ownership changes by anybody else are seen through XFixes and raise changeCount(). An offer
// made as PRIMARY too (for xterm) gives PRIMARY's earlier text back when it ends.
//
// All X work runs on the thread "vesko.clipboard"; the public calls are made on the main
// thread.

#include "insertionplatform.h"

#include <atomic>
#include <memory>

namespace vesko {

class X11Clipboard final : public Clipboard {
public:
    X11Clipboard();
    ~X11Clipboard() override;
    bool isConnected() const;

    qint64 changeCount() const override;
    QCoro::Task<std::optional<QList<ClipboardItem>>> snapshot(qint64 byteLimit) override;
    bool writeOffer(const ClipboardOffer &offer) override;
    void clear() override;
    bool writeItems(const QList<ClipboardItem> &items) override;
    QCoro::Task<> keepPrimary() override;

    struct Private;

private:
    std::shared_ptr<Private> d;
};

} // namespace vesko
