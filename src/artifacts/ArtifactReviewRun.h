#pragma once

// An independent reviewer run. So far only what a chat session holds of it
// while it runs: the stop that Stop reaches. The run itself comes with the
// reviewer.
class ArtifactReviewRun
{
public:
    ArtifactReviewRun() = default;

    // Marks the run stopped; the pending review then fails.
    void stop() { m_stopped = true; }
    bool stopped() const { return m_stopped; }

private:
    bool m_stopped = false;
};
