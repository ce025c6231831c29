/*
 * Hands files, folders and addresses to the desktop. Folders and property dialogs go over the
 * session bus to the file manager, documents to the text editor that the desktop entries name.
 * Where a folder or a document finds no taker that way, the desktop's default handler gets it
 * through QDesktopServices. The bus is asked first whether a file manager exists, since the call
 * itself is sent without waiting for an answer.
 */
#include "platform/linux/desktop_shell_handoff.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "platform/linux/desktop_applications.h"
#include "platform/linux/process_launch.h"
#include "platform/linux/xdg_dirs.h"
#include "sysutil/file_uri.h"

namespace kalvoran {
namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
// Asking the bus who is there must never hold the window up for long.
constexpr int kBusQueryTimeoutMs = 1000;

// An address ("https://...") stays as it is; anything else is a local path.
QUrl UrlFor(const std::string& target) {
  const bool isPath = target.empty() || target.front() == '/';
  const std::size_t colon = target.find(':');
  if (!isPath && colon != std::string::npos && colon > 0 &&
      target.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") >= colon) {
    return QUrl::fromEncoded(QByteArray::fromStdString(target), QUrl::TolerantMode);
  }
  return QUrl::fromEncoded(QByteArray::fromStdString(FileUriFromPath(target)), QUrl::StrictMode);
}

QVariant AskBus(QDBusConnection& bus, const QString& method, const QVariantList& arguments) {
  QDBusMessage query = QDBusMessage::createMethodCall(
      kBusService, QStringLiteral("/org/freedesktop/DBus"), kBusService, method);
  query.setArguments(arguments);
  const QDBusMessage reply = bus.call(query, QDBus::Block, kBusQueryTimeoutMs);
  // An error, a timeout and an empty reply all give an invalid QVariant. The callers read it as
  // false or as an empty list, so a bus that does not answer counts as having no file manager.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return {};
  }
  return reply.arguments().constFirst();
}

// Running, or started by the bus on the first call.
bool FileManagerAvailable(QDBusConnection& bus) {
  if (!bus.isConnected()) {
    return false;
  }
  if (AskBus(bus, QStringLiteral("NameHasOwner"), {kFileManagerService}).toBool()) {
    return true;
  }
  return AskBus(bus, QStringLiteral("ListActivatableNames"), {})
      .toStringList()
      .contains(kFileManagerService);
}

// Sends one FileManager1 call without waiting for the file manager to answer.
bool CallFileManager(const QString& method, const std::string& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // send() reports only that the message was queued, not that someone received it. Without this
  // check ShowFolder would take an absent file manager for success and skip its fallback.
  if (!FileManagerAvailable(bus)) {
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"), kFileManagerService,
      method);
  // The interface takes a list of URIs and a startup id, which is left empty.
  call << QStringList{QString::fromLatin1(FileUriFromPath(path))} << QString();
  return bus.send(call);
}

}  // namespace

bool DesktopShellHandoff::OpenWithDefaultHandler(const std::string& target) {
  return QDesktopServices::openUrl(UrlFor(target));
}

bool DesktopShellHandoff::ShowFolder(const std::string& folder) {
  return CallFileManager(QStringLiteral("ShowFolders"), folder) || OpenWithDefaultHandler(folder);
}

void DesktopShellHandoff::ShowPropertiesDialog(const std::string& path) {
  // The result is dropped: without a file manager no dialog appears, and the caller is not told.
  CallFileManager(QStringLiteral("ShowItemProperties"), path);
}

bool DesktopShellHandoff::OpenInTextEditor(const std::string& document) {
  const std::optional<std::vector<std::string>> editor = TextEditorCommand(
      document, XdgConfigDirs(), XdgDataDirs(), CurrentDesktops(), ExecutableSearchPath());
  // Both a missing editor command and one that fails to start lead to the default handler below.
  if (editor && SpawnDetached(*editor)) {
    return true;
  }
  return OpenWithDefaultHandler(document);
}

}  // namespace kalvoran
