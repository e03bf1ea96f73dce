/*
 * Constrains the editor's size. Outside a user drag, checkBounds applies only the base class's
 * limits. Between resizeStart and resizeEnd it also holds dragAspect, and resizeEnd then runs
 * onResizeEnd. getOpeningSize picks a first size from the design size and a screen's work area.
 */
#include "editor/VantoSizeConstrainer.h"

VantoSizeConstrainer::~VantoSizeConstrainer()
{
    onResizeEnd = nullptr;
}

void VantoSizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                        const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                        bool isStretchingBottom, bool isStretchingRight)
{
    if (! dragging)
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                 isStretchingBottom, isStretchingRight);
        return;
    }

    // The base's own aspect stays 0 outside this call, so host-driven sizes
    // only meet the limits.
    setFixedAspectRatio (dragAspect > 0.0 ? dragAspect : 0.0);
    ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                             isStretchingBottom, isStretchingRight);
    setFixedAspectRatio (0.0);
}

void VantoSizeConstrainer::resizeStart()
{
    dragging = true;
}

void VantoSizeConstrainer::resizeEnd()
{
    dragging = false;

    if (onResizeEnd != nullptr)
        onResizeEnd();
}

juce::Rectangle<int> VantoSizeConstrainer::getOpeningSize (juce::Rectangle<int> designSize,
                                                           juce::Rectangle<int> workArea) const
{
    const juce::int64 designWidth = designSize.getWidth(), designHeight = designSize.getHeight();
    // A design that fits on both sides, or an empty work area, is returned as it is, moved to the
    // origin, without the clamp applied further down.
    if (workArea.isEmpty() || (designWidth <= workArea.getWidth() && designHeight <= workArea.getHeight()))
        return designSize.withZeroOrigin();

    // Whole pixels, rounded down, so that neither side passes its bound and
    // the aspect stays within a pixel of the design's.
    const juce::int64 roomWidth = workArea.getWidth() * juce::int64 (85) / 100;
    const juce::int64 roomHeight = workArea.getHeight() * juce::int64 (85) / 100;
    juce::int64 width = roomWidth, height = roomHeight;
    // Compares the room's aspect with the design's by cross-multiplying in 64 bits, so the
    // narrower side binds without a division. For example, a 1200×800 design in a 1000×700 work
    // area gives a room of 850×595. Since 850·800 ≤ 595·1200, the width stays 850 and the height
    // becomes 850·800/1200 = 566.
    if (roomWidth * designHeight <= roomHeight * designWidth)
        height = roomWidth * designHeight / designWidth;
    else
        width = roomHeight * designWidth / designHeight;

    // The final clamp to the size limits can move the result off the design's aspect.
    return {juce::jlimit (getMinimumWidth(), getMaximumWidth(), (int)width),
            juce::jlimit (getMinimumHeight(), getMaximumHeight(), (int)height)};
}
