#pragma once
// A double of the libcups calls behind CupsPrinter.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/printers/printers.h"

namespace hs {

// Notes every call; each part of a job can be made to fail or to hang until KeepWaiting says stop.
class FakeCupsApi : public CupsApi {
 public:
  std::vector<std::string> calls;
  bool has_default = false;
  bool default_hangs = false;     // the default lookup waits on a server that never answers
  int next_job = 41;
  bool server_down = false;       // nothing listens where the server should be
  std::vector<std::string> accepts;  // the formats the queue lists; empty: all
  int create_error = 0;           // nonzero: CreateJob fails and LastError reports this
  std::string reason = "the server's reason";  // LastErrorString after a failure
  int start_status = ipp::kHttpContinue;
  int write_status = ipp::kHttpContinue;
  int write_error = ipp::kErrorInternal;
  int finish_status = ipp::kOk;
  std::string hang_in;            // "create", "write" or "finish": that call waits for an answer
  int polls = 0;                  // times a hanging call asked KeepWaiting
  std::string data;               // every byte written, all jobs together

  void SetKeepWaiting(KeepWaiting keep_waiting) override { keep_waiting_ = std::move(keep_waiting); }
  bool HasDefaultDestination() override {
    calls.push_back("default?");
    if (default_hangs && Hang()) return false;
    if (server_down) {
      Failure(ipp::kErrorServiceUnavailable, 0);
      return false;
    }
    last_error_ = has_default ? ipp::kOk : ipp::kErrorNotFound;
    return has_default;
  }
  int CreateJob(const char* destination, const char* title, const char* format) override {
    calls.push_back(std::string("create ") + (destination ? destination : "(default)") + " " + title);
    queue_ = destination ? destination : "office";
    if (hang_in == "create" && Hang()) return 0;
    if (create_error != 0) return Failure(create_error, 0);
    const std::string type = std::string(format).substr(0, std::string(format).find(';'));
    if (!accepts.empty() && std::find(accepts.begin(), accepts.end(), type) == accepts.end())
      return Failure(ipp::kErrorDocumentFormatNotSupported, 0);
    last_error_ = ipp::kOk;
    return ++next_job;
  }
  int StartDocument(int job, const char*, const char* format) override {
    calls.push_back("start " + std::to_string(job) + " " + format);
    if (start_status != ipp::kHttpContinue) return Failure(ipp::kErrorNotAcceptingJobs, start_status);
    return start_status;
  }
  int WriteRequestData(const char* bytes, std::size_t size) override {
    calls.push_back("write " + std::string(bytes, size));
    if (hang_in == "write" && Hang()) return ipp::kHttpError;
    if (write_status != ipp::kHttpContinue) return Failure(write_error, write_status);
    data.append(bytes, size);
    return write_status;
  }
  int FinishDocument() override {
    calls.push_back("finish");
    if (hang_in == "finish" && Hang()) return ipp::kStoppedWaiting;
    if (finish_status >= ipp::kRedirectionOtherSite) return Failure(finish_status, finish_status);
    return finish_status;
  }
  void CancelJob(int job) override { calls.push_back("cancel " + std::to_string(job)); }
  int LastError() override { return last_error_; }
  std::string LastErrorString() override { return last_error_string_; }
  std::string QueueName() override { return queue_; }
  std::string ServerName() override { return "/run/cups/cups.sock"; }

  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

 private:
  int Failure(int status, int result) {
    last_error_ = status;
    last_error_string_ = reason;
    return result;
  }
  // True once KeepWaiting has given the wait up; a server that answers after 100 asks stops hanging.
  bool Hang() {
    while (keep_waiting_ && polls < 100) {
      ++polls;
      if (!keep_waiting_()) {
        last_error_ = ipp::kStoppedWaiting;
        last_error_string_ = "stopped waiting for the print server";
        return true;
      }
    }
    return false;
  }

  KeepWaiting keep_waiting_;
  int last_error_ = ipp::kOk;
  std::string last_error_string_;
  std::string queue_;
};

}  // namespace hs
