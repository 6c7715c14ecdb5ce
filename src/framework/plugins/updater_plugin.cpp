/*
 * Finds a newer version, downloads it and replaces the program file once its signature holds. A
 * check walks the endpoints one by one and stores the manifest it accepts in the shared resource
 * table; the page gets the id and passes it back to install. The download gathers the package in
 * memory, reports progress on the page's channel, then verifies and writes those same bytes.
 * Network work is asynchronous, so the callbacks carry the call and the state they need with them.
 */
#include "framework/plugins/updater_plugin.h"

#include "platform/files/atomic_file.h"
#include "framework/args.h"
#include "framework/plugins/minisign.h"
#include "framework/plugins/update_manifest.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zuv::framework::plugins {

namespace {
constexpr int kManifestTimeoutMs = 30000;
constexpr int kDownloadStallMs = 60000;  // without any byte; a slow download may take longer

// What a check found, kept until the page installs or closes it. Its address and signature come
// from that check, so the manifest is not read again at install time.
struct PendingUpdate final : Resource {
  UpdateManifest manifest;
  bool installing = false;
};

bool http_loopback_allowed(const QJsonObject& config) {
  return config.value(QLatin1String("allowHttpLoopback")).toBool(false);
}

// Keeps the configured order, which is the order of trying, and drops entries that are empty or
// not text.
QStringList endpoints_of(const QJsonObject& config) {
  QStringList out;
  for (const QJsonValue& v : config.value(QLatin1String("endpoints")).toArray()) {
    if (v.isString() && !v.toString().isEmpty()) out << v.toString();
  }
  return out;
}

QNetworkRequest request_for(const QString& url, int timeout_ms) {
  QNetworkRequest req{QUrl(url)};
  req.setTransferTimeout(timeout_ms);
  // Redirects are followed unless they lead from https to http.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  return req;
}

// Gives an empty text for a good reply. Transport errors come first because they carry the better
// message; the status test catches replies that Qt does not count as errors but that bring no
// content, such as a 3xx that was not followed.
QString reply_problem(QNetworkReply* reply) {
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) return reply->errorString();
  if (status < 200 || status > 299) return QStringLiteral("resposta HTTP %1").arg(status);
  return {};
}

// Tries the endpoints from `index` on; the first valid manifest answers the call.
void fetch_manifest(QNetworkAccessManager* net, QStringList endpoints, int index, QString last_error, bool allow_http,
                    std::function<void(Outcome<UpdateManifest>)> done) {
  // The end of the list is the one place where failure is reported, with the problem of the last
  // endpoint tried. Earlier problems are overwritten on the way.
  if (index >= endpoints.size()) {
    done(Outcome<UpdateManifest>::fail(
        QStringLiteral("Não foi possível obter o manifesto de actualização: %1").arg(last_error)));
    return;
  }
  // A copy, because the list is moved into the next attempt while the address is still needed for
  // the message.
  const QString url = endpoints[index];
  if (!update_url_allowed(url, allow_http)) {
    fetch_manifest(net, std::move(endpoints), index + 1, QStringLiteral("endereço não permitido: %1").arg(url),
                   allow_http, std::move(done));
    return;
  }
  QNetworkReply* reply = net->get(request_for(url, kManifestTimeoutMs));
  // The lambda is mutable so that the list and the callback can be moved on to the next attempt.
  // Using the reply as context ties the connection to its lifetime.
  QObject::connect(reply, &QNetworkReply::finished, reply,
                   [net, reply, endpoints = std::move(endpoints), index, allow_http, done = std::move(done)]() mutable {
                     // The reply is still emitting its signal here, so it may be deleted only
                     // after control returns to the event loop.
                     reply->deleteLater();
                     QString problem = reply_problem(reply);
                     if (problem.isEmpty()) {
                       auto manifest = parse_update_manifest(reply->readAll());
                       if (manifest) return done(std::move(manifest));
                       problem = manifest.error();
                     }
                     fetch_manifest(net, std::move(endpoints), index + 1, problem, allow_http, std::move(done));
                   });
}

Status install_package(const QByteArray& bytes, const QJsonObject& config) {
  const QFileInfo target(update_target_path(config));
  // A symbolic link is resolved first, so the real file is replaced and the link stays.
  // canonicalFilePath() is empty for a file that does not exist, hence the other form in that
  // case.
  const QString path = target.exists() ? target.canonicalFilePath() : target.absoluteFilePath();
  return platform::atomic_write(path, bytes);  // keeps the program file's mode
}
}  // namespace

QString update_target_path(const QJsonObject& config) {
  const QString over = config.value(QLatin1String("target")).toString();
  return over.isEmpty() ? QCoreApplication::applicationFilePath() : over;
}

void UpdaterPlugin::setup(AppHandle&) { network(); }

QNetworkAccessManager* UpdaterPlugin::network() {
  // Created on first need and shared by both commands. As a child of the plug-in it is deleted
  // with it.
  if (!network_) network_ = new QNetworkAccessManager(this);
  return network_;
}

// True means that the command is known, not that it has succeeded: the answer usually comes later,
// through the call.
bool UpdaterPlugin::invoke(AppHandle& app, const QString& cmd, CallPtr call) {
  if (cmd == QLatin1String("check")) {
    check(app, std::move(call));
  } else if (cmd == QLatin1String("download_and_install")) {
    download_and_install(app, std::move(call));
  } else {
    return false;
  }
  return true;
}

void UpdaterPlugin::check(AppHandle& app, CallPtr call) {
  const QJsonObject config = app.plugin_config(QStringLiteral("updater"));
  const QStringList endpoints = endpoints_of(config);
  const auto current = parse_semver(app.version());
  if (endpoints.isEmpty() || !current) {
    call->reject(QStringLiteral("O actualizador não está configurado."));
    return;
  }
  const QString current_text = app.version();
  // The request may outlast the table. A weak pointer lets the callback notice that and reject the
  // call without keeping the table alive.
  std::weak_ptr<ResourceTable> table = resources_;
  fetch_manifest(
      network(), endpoints, 0, {}, http_loopback_allowed(config),
      [call, current = *current, current_text, table](Outcome<UpdateManifest> got) {
        if (!got) return call->reject(got.error());
        // Equal versions count as no update: 0.1.3 against 0.1.3 compares as 0 and answers null,
        // while 0.2.0 goes on to become a resource.
        if (compare_semver(got.value().semver, current) <= 0) return call->resolve(QJsonValue::Null);
        auto resources = table.lock();
        if (!resources) return call->reject(QStringLiteral("O actualizador foi encerrado."));
        auto pending = std::make_shared<PendingUpdate>();
        pending->manifest = got.value();
        const UpdateManifest& m = pending->manifest;
        const int rid = resources->add(pending);
        call->resolve(QJsonObject{
            {QStringLiteral("rid"), rid},
            {QStringLiteral("version"), m.version},
            {QStringLiteral("currentVersion"), current_text},
            {QStringLiteral("date"), m.pub_date.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m.pub_date)},
            {QStringLiteral("body"), m.notes.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m.notes)},
            {QStringLiteral("rawJson"), m.raw},
        });
      });
}

void UpdaterPlugin::download_and_install(AppHandle& app, CallPtr call) {
  const auto rid = integer_arg(*call, QStringLiteral("rid"));
  if (!rid) return;
  const QJsonValue channel = call->args().value(QLatin1String("onEvent"));
  auto pending = resources_->get_as<PendingUpdate>(*rid);
  if (!pending) return call->reject(QStringLiteral("actualização inexistente: %1").arg(*rid));
  // Stops a second download of the same update while the first is running, as both would end by
  // writing the same program file.
  if (pending->installing) return call->reject(QStringLiteral("A actualização já está a ser instalada."));

  // Key and signature are read before any byte is fetched: a broken one can never verify.
  const QJsonObject config = app.plugin_config(QStringLiteral("updater"));
  auto key = decode_minisign_public_key(config.value(QLatin1String("pubkey")).toString().toLatin1());
  if (!key) return call->reject(key.error());
  auto sig = decode_minisign_signature(pending->manifest.signature.toLatin1());
  if (!sig) return call->reject(sig.error());
  const QString url = pending->manifest.url;
  if (!update_url_allowed(url, http_loopback_allowed(config))) {
    return call->reject(QStringLiteral("endereço de actualização não permitido: %1").arg(url));
  }

  // Set after the last early refusal, so none of those returns can leave the update marked as
  // busy.
  pending->installing = true;
  QNetworkReply* reply = network()->get(request_for(url, kDownloadStallMs));
  // Shared by the callbacks below. The whole package is held in memory because the signature is
  // checked over all of it before anything reaches the disk.
  struct Progress {
    QByteArray body;
    bool started = false;
  };
  auto progress = std::make_shared<Progress>();
  // Sends Started at most once. The first chunk triggers it, and the end of the download calls it
  // again so that an empty body still has a Started before its Finished.
  auto start = [call, channel, reply, progress] {
    if (progress->started) return;
    progress->started = true;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    call->send(channel,
               QJsonObject{{QStringLiteral("event"), QStringLiteral("Started")},
                           {QStringLiteral("data"),
                            QJsonObject{{QStringLiteral("contentLength"),
                                         length.isValid() ? QJsonValue(length.toLongLong()) : QJsonValue()}}}});
  };
  auto take = [call, channel, reply, progress, start] {
    // The body of an error page must not be taken for package bytes: 200 / 100 is 2 and passes,
    // 404 / 100 is 4 and is left alone.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 != 2) return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) return;
    start();
    progress->body += chunk;
    call->send(channel,
               QJsonObject{{QStringLiteral("event"), QStringLiteral("Progress")},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("chunkLength"), chunk.size()}}}});
  };
  connect(reply, &QNetworkReply::readyRead, reply, take);
  // Holding `pending` keeps the update alive if the page closes its resource during the download.
  // The settings, key and signature are those read when the command began.
  connect(reply, &QNetworkReply::finished, reply,
          [call, channel, reply, progress, start, take, pending, config, key = key.value(), sig = sig.value()] {
            reply->deleteLater();
            // Cleared on failure as well, so the page can try again with the same id.
            pending->installing = false;
            if (const QString problem = reply_problem(reply); !problem.isEmpty()) {
              return call->reject(QStringLiteral("Falhou a transferência da actualização: %1").arg(problem));
            }
            // Collects bytes still waiting in the reply, so the body is complete before it is
            // verified.
            take();
            start();
            // Finished marks the end of the transfer only. Whether the update was installed is
            // told by the answer to the call.
            call->send(channel, QJsonObject{{QStringLiteral("event"), QStringLiteral("Finished")}});
            // Has to stay ahead of install_package(): the return on failure is what keeps an
            // unverified package from reaching the program file.
            if (auto verified = verify_minisign(key, sig, progress->body); !verified) {
              return call->reject(QStringLiteral("Actualização recusada: %1.").arg(verified.error()));
            }
            if (auto installed = install_package(progress->body, config); !installed) {
              return call->reject(
                  QStringLiteral("Não foi possível instalar a actualização: %1").arg(installed.error()));
            }
            call->resolve(QJsonValue::Null);
          });
}

}  // namespace zuv::framework::plugins
