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

    // The size the editor opens at on a screen with the given work area (the
    // screen less the desktop's task bars): the design size where that fits,
    // else the largest size of the design's aspect within 85 % of the work
    // area's width and height, which leaves the host room for its title bar
    // and toolbar around it. Within the size limits either way; an empty work
    // area (no screen known) gives the design size.
    juce::Rectangle<int> getOpeningSize (juce::Rectangle<int> designSize, juce::Rectangle<int> workArea) const;

    // Width-to-height ratio kept during a drag; 0 (or less) keeps none.
    double dragAspect = 0.0;
    // Called at the end of every user drag.
    std::function<void()> onResizeEnd;
    bool dragging = false;
};
