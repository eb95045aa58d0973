/*
 * Records what a start-up model asks of its engine, its requests and its delegate, so that a test
 * can compare the log with what it expects. Commands to the engine share one ordered list of
 * strings, saveDedicatedServer aside, and the connect methods go through one helper that logs,
 * keeps the record and completes at once. The firewall question and the dedicated address query
 * are stored as callbacks and stay open until the test invokes them. Nothing here resets the logs,
 * so a test that reuses a double clears them itself.
 */
#pragma once

// Test doubles of the start-up: an engine that records what it is asked and requests that
// answer when told. No threads.

#include "ui/launch/initial_model.h"
#include "ui/launch/launch_engine.h"

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qox::launch {

class RecordingLaunchEngine : public LaunchEngine {
  public:
    int vpnStatus() const override { return status; }
    void disconnect() override { calls.push_back("disconnect"); }
    bool connectionRequested() const override { return requested; }
    void refreshRecommendedLocation() override { calls.push_back("refreshRecommended"); }
    void initializeSDK() override { calls.push_back("initializeSDK"); }
    void reconnect(const std::string& attemptId) override {
        calls.push_back("reconnect");
        // Grows in step with the "reconnect" entries in calls, so the second identifier belongs to
        // the second reconnect.
        attempts.push_back(attemptId);
    }
    void disableFirewall(std::function<void(bool)> answered) override {
        calls.push_back("disableFirewall");
        // There is room for one callback: a second request before the answer replaces the first.
        firewallAnswer = std::move(answered);
    }
    void connectCountry(const catalogue::Server& server, const catalogue::LastConnection& record,
                        Completion completion) override {
        connected("country", server, record, completion);
    }
    void connectCity(const catalogue::Server& server, const catalogue::LastConnection& record,
                     Completion completion) override {
        connected("city", server, record, completion);
    }
    void connectDedicatedIP(std::vector<catalogue::DedicatedIPHost>,
                            const catalogue::LastConnection& record,
                            Completion completion) override {
        // The host list is dropped and the id comes from the record: a record for server "7" logs
        // "dedicated:7".
        connected("dedicated", record.server, record, completion);
    }
    void connectFastest(const catalogue::LastConnection& record, Completion completion) override {
        connected("fastest", record.server, record, completion);
    }
    void saveDedicatedServer(const catalogue::Server&,
                             std::function<void(Result<std::string>)> completion) override {
        // Answers before returning, with what countryName holds at that moment, and leaves no
        // entry in calls.
        completion(countryName);
    }
    std::optional<StateReport> stateReport(const std::any& object) const override {
        // The pointer form of any_cast gives null for another type instead of throwing, so an
        // unrelated or empty object ends as nullopt.
        if (const auto* report = std::any_cast<StateReport>(&object)) return *report;
        return std::nullopt;
    }

    int status = 0;
    bool requested = false;
    std::vector<std::string> calls;
    std::vector<std::string> attempts;  // the identifiers reconnects were asked under
    std::vector<catalogue::LastConnection> records;
    std::optional<Error> connectError;
    Result<std::string> countryName = std::string("Germany");
    std::function<void(bool lifted)> firewallAnswer;

  private:
    void connected(const std::string& kind, const catalogue::Server& server,
                   const catalogue::LastConnection& record, const Completion& completion) {
        calls.push_back(kind + ":" + server.id);
        records.push_back(record);
        // Runs inside the connect call, after both logs are written, so the completion already
        // finds its own entry there. An unset connectError reports success.
        if (completion) completion(connectError);
    }
};

class RecordingLaunchRequests : public LaunchRequests {
  public:
    void checkForUpdate(bool silent) override { updateChecks.push_back(silent); }
    void refreshProfile() override { ++profileRequests; }
    void fetchDedicatedIp(const std::string& username, const std::string& uuid,
                          std::function<void(Result<DedicatedIpResponseModel>)> done) override {
        dedicatedQueries.push_back(username + "/" + uuid);
        dedicatedReply = std::move(done);
    }

    std::vector<bool> updateChecks;
    int profileRequests = 0;
    std::vector<std::string> dedicatedQueries;
    std::function<void(Result<DedicatedIpResponseModel>)> dedicatedReply;
};

class RecordingInitialDelegate : public InitialModel::Delegate {
  public:
    void initialModelStatusChanged(const InitialModel::Status& status) override {
        statuses.push_back(status);
    }
    std::vector<InitialModel::Status> statuses;
};

}  // namespace qox::launch
