/*
 * Opens libcups at run time and binds its functions to pointers, so a machine without the library
 * gets false from a call instead of a program that cannot start. Load must have succeeded before
 * AskJob, which calls through those pointers. AskJob sends one query on the caller's connection
 * and copies the answer into plain values, so no libcups memory outlives the call.
 */
#include "platform/printers/libcups.h"

#ifdef HDSWEEP_HAVE_CUPS
#include <dlfcn.h>

#include <cstring>

namespace hs {

namespace {

template <typename F>
bool Bind(void* h, F& f, const char* name) {
  // F is deduced from the pointer passed in, so the cast follows its declared type; a wrong
  // declaration there would still bind.
  f = reinterpret_cast<F>(dlsym(h, name));
  return f != nullptr;
}

}  // namespace

bool LibCups::Load() {
  if (handle) return true;
  void* h = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  // The chain stops at the first missing symbol, so a library lacking even one function counts as
  // absent.
  bool ok = Bind(h, server, "cupsServer") && Bind(h, port, "ippPort") && Bind(h, encryption, "cupsEncryption") &&
            Bind(h, connect, "httpConnect2") && Bind(h, close, "httpClose") &&
            Bind(h, reconnect, "httpReconnect2") && Bind(h, error, "httpError") && Bind(h, wait, "httpWait") &&
            Bind(h, get_named_dest, "cupsGetNamedDest") && Bind(h, free_dests, "cupsFreeDests") &&
            Bind(h, create_job, "cupsCreateJob") && Bind(h, start_document, "cupsStartDocument") &&
            Bind(h, write_request_data, "cupsWriteRequestData") &&
            Bind(h, finish_document, "cupsFinishDocument") && Bind(h, cancel_job, "cupsCancelJob2") &&
            Bind(h, last_error, "cupsLastError") && Bind(h, last_error_string, "cupsLastErrorString") &&
            Bind(h, set_timeout, "httpSetTimeout") && Bind(h, new_request, "ippNewRequest") &&
            Bind(h, do_request, "cupsDoRequest") && Bind(h, ipp_delete, "ippDelete") &&
            Bind(h, copy_dest_info, "cupsCopyDestInfo") && Bind(h, free_dest_info, "cupsFreeDestInfo") &&
            Bind(h, find_dest_supported, "cupsFindDestSupported") && Bind(h, get_count, "ippGetCount") &&
            Bind(h, get_string, "ippGetString") && Bind(h, get_integer, "ippGetInteger") &&
            Bind(h, find_attribute, "ippFindAttribute") && Bind(h, add_string, "ippAddString") &&
            Bind(h, user, "cupsUser") && Bind(h, get_option, "cupsGetOption");
  if (!ok) {
    dlclose(h);
    return false;
  }
  // Set only after every bind succeeded, since a non-null handle makes later calls return true at
  // once.
  handle = h;
  return true;
}

std::optional<CupsJobState> LibCups::AskJob(http_t* http, int job) {
  ipp_t* request = new_request(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
  add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  add_string(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user());
  // cupsDoRequest frees the request itself, so only the response is deleted below.
  ipp_t* response = do_request(http, request, "/");
  if (response == nullptr) return std::nullopt;
  CupsJobState s;
  // An attribute missing from the reply leaves its field at the default; nullopt means no reply
  // came.
  if (ipp_attribute_t* a = find_attribute(response, "job-state", IPP_TAG_ENUM)) s.state = get_integer(a, 0);
  if (ipp_attribute_t* a = find_attribute(response, "job-impressions-completed", IPP_TAG_INTEGER))
    s.pages = get_integer(a, 0);
  if (ipp_attribute_t* a = find_attribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < get_count(a); ++i) {
      const char* r = get_string(a, i, nullptr);
      // "none" is dropped so that empty reasons mean nothing was reported; two others, a and b,
      // become "a, b".
      if (r != nullptr && std::strcmp(r, "none") != 0) s.reasons += (s.reasons.empty() ? "" : ", ") + std::string(r);
    }
  }
  if (ipp_attribute_t* a = find_attribute(response, "job-printer-state-message", IPP_TAG_TEXT)) {
    if (const char* m = get_string(a, 0, nullptr)) s.message = m;
  }
  ipp_delete(response);
  return s;
}

}  // namespace hs

#endif  // HDSWEEP_HAVE_CUPS
