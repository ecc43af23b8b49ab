#pragma once
// @brief The recording pipeline's dictionary over the account's dictionary manager: the
// pipeline owns the interface, the running application answers it here.

#include <dictation/pipeline/pipelineservices.h>

namespace vesko {
class DictionaryManager;
}

namespace vesko::app::live {

class DictionaryAdapter final : public PipelineDictionary {
public:
    explicit DictionaryAdapter(const DictionaryManager &manager) : m_manager(manager) {}
    UserDictionary snapshot(const QString &accountID, bool deviceOnly) const override;

private:
    const DictionaryManager &m_manager;
};

} // namespace vesko::app::live
