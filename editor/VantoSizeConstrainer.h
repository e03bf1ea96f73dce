#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Size limits for the editor, plus a fixed aspect that applies only while the
// user drags the corner: a host that imposes an off-aspect size is handled by
// the editor's one-off correction instead, never by fighting it here.
class VantoSizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    VantoSizeConstrainer() = default;
    ~VantoSizeConstrainer() override;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
    void resizeStart() override;
    void resizeEnd() override;

    // Width-to-height ratio kept during a drag; 0 (or less) keeps none.
    double dragAspect = 0.0;
    // Called at the end of every user drag.
    std::function<void()> onResizeEnd;
    bool dragging = false;
};
