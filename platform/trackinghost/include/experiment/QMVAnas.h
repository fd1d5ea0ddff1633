// Analysis services: parameter profiles and their parameters, the calculated
// statistics, the asynchronous calculation jobs, the host's texts for values
// not (yet) calculated, and the export settings record of a statistics export.
//
// Statistics of one output (a track under one result) and one parameter are
// kept per pin and time bin: every value of the parameter that falls into a
// bin (by the time of its sample) is counted there.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "experiment/QMVPars.h"
#include "general/QMGenRefCount.h"
#include "win/types.h"

class QMVExperiment;

struct QMVAnasDelimiters {
    static const char* const ms_szNotYetCalculated;  // "not yet calculated"
    static const char* const ms_szCannotCalculate;   // "cannot calculate"
};

// What an export of the statistics table was made with.
struct QMVAnasExportSettingsStatistics {
    std::string path;
    bool swapRowsColumns = false;
    bool textFormat = true;
    char delimiter = 0;
};

class QMVAnasStatistics {
public:
    // Empty statistics: nothing calculated.
    QMVAnasStatistics() = default;
    QMVAnasStatistics(LONG pins, int64_t bins);

    bool IsEmpty() const { return m_pins == 0 || m_bins == 0; }
    LONG GetPinCount() const { return m_pins; }
    int64_t GetBinCount() const { return m_bins; }
    // Whether the pin and bin were calculated (both within the calculated counts).
    bool HasData(LONG pin, int64_t bin) const;
    // (valid, value): Total and Count are valid for every calculated pin and
    // bin; Mean, Minimum and Maximum need one value, Standard deviation two.
    std::pair<bool, double> Get(Pars::StatisticsType statistic, LONG pin, int64_t bin) const;

    void Add(LONG pin, int64_t bin, double value);

private:
    static constexpr int kNoExponent = -1100;
    // The mean and the sum of squared deviations of the finite values are kept
    // scaled by 2^-exponent, a power of two chosen by the largest value, so that
    // the squares neither overflow nor vanish however large or small the values
    // are. Values of ordinary size are not scaled (exponent 0), so that their
    // results are those of the plain sums to the last bit. Infinite and NaN
    // values are only noted: the mean is then the infinity (NaN for both
    // infinities or a NaN), and the deviation NaN.
    struct Cell {
        int64_t count = 0;
        double sum = 0.0;
        double mean = 0.0;
        double m2 = 0.0;
        double min = 0.0;
        double max = 0.0;
        int exponent = kNoExponent;  // below any value's until the first value that is not 0
        unsigned char nonFinite = 0;  // NonFinite flags
    };
    enum NonFinite : unsigned char { kPlusInfinity = 1, kMinusInfinity = 2, kNotANumber = 4 };
    const Cell* Find(LONG pin, int64_t bin) const;

    LONG m_pins = 0;
    int64_t m_bins = 0;
    std::vector<Cell> m_cells;
};

class QMVAnasParameterProfile {
public:
    QMVAnasParameterProfile(LONG handle, std::string name) : m_handle(handle), m_name(std::move(name)) {}
    LONG GetHandle() const { return m_handle; }
    const std::string& GetName() const { return m_name; }
    // Handles in the profile's order.
    std::vector<LONG> GetParameterHandles() const;
    // The parameter of a handle, or null.
    const QMVParsParameter* GetParameter(LONG handle) const;

    // Adds a parameter under a new handle (one above the highest in use, 0 first); its handle.
    LONG Add(std::unique_ptr<QMVParsParameter> parameter);
    bool Insert(LONG handle, std::unique_ptr<QMVParsParameter> parameter);
    bool Replace(LONG handle, std::unique_ptr<QMVParsParameter> parameter);
    bool Remove(LONG handle);

private:
    LONG m_handle;
    std::string m_name;
    std::vector<std::pair<LONG, std::unique_ptr<QMVParsParameter>>> m_parameters;
    // Each parameter by its handle.
    std::unordered_map<LONG, QMVParsParameter*> m_byHandle;
};

// A piece of work of an asynchronous calculation. The framework runs it (or
// the progress dialog does); Run does the work once.
class QMVExpbsAsyncJob : public QMGenRefCount {
public:
    void Run();
    bool IsDone() const { return m_done; }
    virtual std::string GetDescription() const = 0;

protected:
    virtual void DoRun() = 0;

private:
    bool m_done = false;
};

class QMVAnasServices {
public:
    explicit QMVAnasServices(QMVExperiment& experiment);
    ~QMVAnasServices();
    QMVAnasServices(const QMVAnasServices&) = delete;
    QMVAnasServices& operator=(const QMVAnasServices&) = delete;

    LONG GetCurrentParameterProfileHandle() const { return m_current; }
    const QMVAnasParameterProfile* GetCurrentParameterProfile() const { return GetParameterProfile(m_current); }
    const QMVAnasParameterProfile* GetParameterProfile(LONG profile) const;
    // The profile's parameter handles in its order; empty for an unknown profile.
    std::vector<LONG> GetParameterHandles(LONG profile) const;
    // A parameter of a profile, read-only; null when unknown.
    const QMVParsParameter* GetParameter(LONG profile, LONG handle) const;
    // (handle, name) of every profile, by handle.
    std::vector<std::pair<LONG, std::string>> GetParameterProfilesInfo() const;
    QMVExpbsParameterFactory* GetParameterFactory() const;
    // The statistics of an output for a parameter of the profile: null when the
    // output does not belong to the input and data profiles or the parameter not
    // to the profile; empty when not calculated (or cleared since).
    boost::shared_ptr<QMVAnasStatistics> GetStatistics(LONG input, LONG data, LONG profile, LONG output,
                                                       LONG parameter) const;

    // Building the experiment and the modifier's work (no notification).
    bool AddParameterProfile(LONG handle, std::string name);
    // A new profile under a new handle (one above the highest, 0 first); its handle.
    LONG NewParameterProfile(std::string name);
    bool RemoveParameterProfile(LONG profile);
    QMVAnasParameterProfile* FindParameterProfile(LONG profile);
    bool SetCurrentParameterProfileHandle(LONG handle);

    // Keeps statistics for an output and a parameter as a calculation would (a
    // test or benchmark sets values without calculating); null drops them.
    void StoreStatistics(LONG input, LONG data, LONG profile, LONG output, LONG parameter,
                         boost::shared_ptr<QMVAnasStatistics> statistics);
    // Calculates the statistics of an output for a parameter now (nothing kept).
    boost::shared_ptr<QMVAnasStatistics> Calculate(LONG input, LONG data, LONG output,
                                                   const QMVParsParameter& parameter) const;
    // Calculates and keeps the statistics of an output for every parameter of the profile.
    void CalculateOutput(LONG input, LONG data, LONG profile, LONG output);
    // Drops what was calculated for the profiles (-1 matches any) or one parameter of a profile.
    std::size_t ClearStatistics(LONG input, LONG data, LONG profile);
    std::size_t ClearParameterStatistics(LONG profile, LONG parameter);

    // Jobs of one calculation each output, and the notification of its end.
    std::vector<boost::intrusive_ptr<QMVExpbsAsyncJob>> MakeCalculationJobs(LONG input, LONG data, LONG profile);

private:
    struct Batch;
    class Job;
    // What was calculated: by input, data and parameter profile, then by output (the outputs'
    // handles count from 0), then by parameter, in order; an output's statistics lie together.
    using ParameterStatistics = std::vector<std::pair<LONG, boost::shared_ptr<QMVAnasStatistics>>>;
    struct ProfileStatistics {
        std::vector<ParameterStatistics> byOutput;
        std::map<LONG, ParameterStatistics> otherOutputs;  // handles below 0 or far beyond the others
        const ParameterStatistics* Find(LONG output) const;
        ParameterStatistics* Find(LONG output)
        {
            return const_cast<ParameterStatistics*>(static_cast<const ProfileStatistics*>(this)->Find(output));
        }
        ParameterStatistics& Make(LONG output);
    };
    using ProfileKey = std::tuple<LONG, LONG, LONG>;  // input, data, profile
    void SetStatistics(LONG input, LONG data, LONG profile, LONG output, LONG parameter,
                       boost::shared_ptr<QMVAnasStatistics> statistics);

    QMVExperiment& m_experiment;
    std::map<LONG, std::unique_ptr<QMVAnasParameterProfile>> m_profiles;
    LONG m_current = -1;
    std::map<ProfileKey, ProfileStatistics> m_statistics;
    std::vector<std::weak_ptr<Batch>> m_batches;
};
