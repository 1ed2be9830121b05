#pragma once

#include "engine/EngineParameters.h"
#include "processor/DorlaParameters.h"
#include "processor/DorlaSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace dorla
{

class DeEsserEngine;

/** The audio processor behind both deliverables: the ten parameters, the
    engine, the dry delay and bypass crossfade, latency reporting, the state
    blob. The wrappers create it through createPluginFilter. */
class DorlaProcessor : public juce::AudioProcessor,
                       public juce::AudioProcessorValueTreeState::Listener,
                       public juce::AsyncUpdater,
                       private juce::Timer
{
public:
    DorlaProcessor();
    ~DorlaProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    /** Latency in samples for the prepared engine and the current hq value:
        half the band-filter length, plus the lookahead while hq is on. Safe on
        any thread. */
    int computeLatencySamples() const noexcept;

    /** The engine record for the current parameter values and autoListen.
        Lock-free and allocation-free; called once per block. */
    EngineParameters makeEngineParameters() const noexcept;

    /** The ten parameters; everything reaches them by id through this. */
    juce::AudioProcessorValueTreeState parameters;

    /** Deepest gain reduction (dB, never above 0) not yet shown: the audio
        thread lowers it, the editor takes it with exchange (0). */
    std::atomic<float> peakGainReduction { 0.0f };

    /** Set by the editor while the Frequency knob is held ("auto" listen). */
    std::atomic<bool> autoListen { false };

    /** Editor scale, always within 0.7..2 (every writer uses clampUiScale). */
    std::atomic<float> uiScale { 1.0f };

    /** True while an editor exists; a restored state then keeps uiScale. */
    std::atomic<bool> editorOpen { false };

private:
    template <typename Sample> void processSamples (juce::AudioBuffer<Sample>& buffer) noexcept;

    void prepareRestoredTree (juce::ValueTree& tree) const;
    static std::uint64_t packLatencySizes (int firLength, int lookahead) noexcept;

    /** Turns an hq change noted off the message thread into the latency
        update. */
    void timerCallback() override;

    int updateDryDelay() noexcept;
    /** Stores count samples of the channel's dry input in its ring from
        writePosition on and, unless destination is null, writes the input
        delayed by dryDelaySamples there; destination is an array of its own. */
    void processDryDelay (int channel, const double* source, double* destination, int count,
                          int writePosition) noexcept;

    std::unique_ptr<DeEsserEngine> engine;
    juce::AudioParameterBool* bypassParameter = nullptr;

    std::vector<std::vector<double>> dryDelayLines;
    int dryDelayLength = 1;
    int dryDelayWritePos = 0;
    int dryDelaySamples = -1;
    double bypassMix = 0.0;
    double bypassStep = 1.0 / 960.0;
    std::vector<double> scratchBuffer;
    std::vector<double> delayedDry; // one channel's dry chunk delayed by dryDelaySamples, for the crossfade
    int chunkSize = 0;
    EngineParameters lastParameters;
    bool forceParameterUpdate = true;

    // The engine's band-filter length and lookahead as one atomic pair
    // (see packLatencySizes), written by prepareToPlay and read by the
    // latency update on the message thread. The engine's own fields are
    // plain ints that only the audio side may touch; one word keeps a reader
    // from pairing the length of one preparation with the lookahead of the
    // next.
    std::atomic<std::uint64_t> latencySizes;

    // Set when hq changes off the message thread, where triggerAsyncUpdate
    // would post to the system queue (a lock, and at times an allocation):
    // the timer then makes the update on the message thread.
    std::atomic<bool> hqChangedOffMessageThread { false };

    // The message thread as last seen by the constructor or the timer. The
    // framework's own test takes a mutex, which the audio thread must not.
    // A stale value only sends a change the slower way, through the timer.
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };

    // The parameters' atomic values, looked up once by id.
    struct RawValues
    {
        std::atomic<float>* reduction;
        std::atomic<float>* freq;
        std::atomic<float>* wet;
        std::atomic<float>* split;
        std::atomic<float>* listenMode;
        std::atomic<float>* listenType;
        std::atomic<float>* response;
        std::atomic<float>* speed;
        std::atomic<float>* hq;
    };
    RawValues raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorlaProcessor)
};

} // namespace dorla

/** The framework's factory hook: both wrappers create the processor here. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
