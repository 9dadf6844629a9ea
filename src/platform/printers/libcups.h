#pragma once
// libcups, loaded on the first print.
#ifdef HDSWEEP_HAVE_CUPS
#include <cups/cups.h>

#include <optional>
#include <string>

namespace hs {

// What the server says about a job.
struct CupsJobState {
  int state = 0;        // ipp_jstate_t
  int pages = 0;        // job-impressions-completed
  std::string reasons;  // job-state-reasons, "none" left out
  std::string message;  // job-printer-state-message: what the printer's back end last said
};

// libcups is loaded on the first print, not at start: it pulls in dozens of libraries
// (TLS, Kerberos, D-Bus...) that would slow every start and triple the resident memory of a
// program that mostly never prints.
struct LibCups {
  void* handle = nullptr;
  decltype(&::cupsServer) server = nullptr;
  decltype(&::ippPort) port = nullptr;
  decltype(&::cupsEncryption) encryption = nullptr;
  decltype(&::httpConnect2) connect = nullptr;
  decltype(&::httpClose) close = nullptr;
  decltype(&::httpReconnect2) reconnect = nullptr;
  decltype(&::httpError) error = nullptr;
  decltype(&::httpWait) wait = nullptr;
  decltype(&::cupsGetNamedDest) get_named_dest = nullptr;
  decltype(&::cupsFreeDests) free_dests = nullptr;
  decltype(&::cupsCreateJob) create_job = nullptr;
  decltype(&::cupsStartDocument) start_document = nullptr;
  decltype(&::cupsWriteRequestData) write_request_data = nullptr;
  decltype(&::cupsFinishDocument) finish_document = nullptr;
  decltype(&::cupsCancelJob2) cancel_job = nullptr;
  decltype(&::cupsLastError) last_error = nullptr;
  decltype(&::cupsLastErrorString) last_error_string = nullptr;
  decltype(&::httpSetTimeout) set_timeout = nullptr;
  decltype(&::ippNewRequest) new_request = nullptr;
  decltype(&::cupsDoRequest) do_request = nullptr;
  decltype(&::ippDelete) ipp_delete = nullptr;
  decltype(&::cupsCopyDestInfo) copy_dest_info = nullptr;
  decltype(&::cupsFreeDestInfo) free_dest_info = nullptr;
  decltype(&::cupsFindDestSupported) find_dest_supported = nullptr;
  decltype(&::ippGetCount) get_count = nullptr;
  decltype(&::ippGetString) get_string = nullptr;
  decltype(&::ippGetInteger) get_integer = nullptr;
  decltype(&::ippFindAttribute) find_attribute = nullptr;
  decltype(&::ippAddString) add_string = nullptr;
  decltype(&::cupsUser) user = nullptr;
  decltype(&::cupsGetOption) get_option = nullptr;

  // False when the library or one of its functions is missing: printing through CUPS then
  // fails as if no scheduler were there.
  bool Load();

  // Get-Job-Attributes on `http`; nothing when the server does not answer.
  std::optional<CupsJobState> AskJob(http_t* http, int job);
};

}  // namespace hs

#endif  // HDSWEEP_HAVE_CUPS
