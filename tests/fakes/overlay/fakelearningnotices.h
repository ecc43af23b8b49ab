#pragma once
// @brief The overlay's learning notices in memory: what was shown, hidden and moved.

#include <overlay/learningnotices.h>

#include <vector>

namespace vesko::app {

class FakeLearningNotices final : public overlay::LearningNotices {
public:
    void show(const overlay::LearningNotice &notice) override
    {
        shown.push_back(notice);
        visible = true;
    }
    void hide() override
    {
        ++hides;
        visible = false;
    }
    void setPositionBottom() override { ++bottomRequests; }
    bool showsDictionaryNotice() const override { return visible && !shown.empty() && shown.back().carriesDictionaryDetails(); }
    std::vector<overlay::LearningNotice> shown;
    bool visible = false;
    int hides = 0;
    int bottomRequests = 0;
};

} // namespace vesko::app
