/*
 * Carries traffic between the plug-in and its page. Outward, each Send...FromDelegate method
 * writes one script call into the shared buffer mScript and Evaluate passes it to the attached
 * view; these run on the UI thread alone and drop the call elsewhere. Inward, OnMessageFromWebView
 * parses one JSON message, checks its fields and hands them to the matching handler. A view has to
 * be attached before OnWebViewReady and OnWebContentLoaded run, or what is sent from them is lost,
 * and OnWebContentLoaded describes the parameters before it calls OnUIOpen.
 */
#include "kit/WebViewEditorDelegate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/Base64.h"
#include "kit/TextFormat.h"

namespace nuvel {
namespace {

using Json = nlohmann::json;

// An integer field; a number with a fraction is truncated, as the page truncates indices.
bool ReadInt(const Json& object, const char* key, int& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return false;
    // Tested first because the library also reports an unsigned number as an integer, and one
    // above the signed 64-bit range would turn negative in the next branch.
    if (it->is_number_unsigned()) {
        const uint64_t v = it->get<uint64_t>();
        if (v > uint64_t(INT_MAX))
            return false;
        out = int(v);
        return true;
    }
    if (it->is_number_integer()) {
        const int64_t v = it->get<int64_t>();
        if (v < INT_MIN || v > INT_MAX)
            return false;
        out = int(v);
        return true;
    }
    if (it->is_number_float()) {
        // Truncation goes toward zero: 2.9 reads as 2 and -0.5 as 0. The negated test also refuses
        // NaN.
        const double v = std::trunc(it->get<double>());
        if (!(v >= double(INT_MIN) && v <= double(INT_MAX)))
            return false;
        out = int(v);
        return true;
    }
    return false;
}

bool ReadNumber(const Json& object, const char* key, double& out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    out = it->get<double>();
    return std::isfinite(out);
}

// A flag that is absent or not a boolean counts as false.
bool ReadBool(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

WebViewEditorDelegate::WebViewEditorDelegate(const PluginConfig& config)
    : IEditorDelegate(config)
{
    // Room set aside once, so scripts up to this length are built without allocating.
    mScript.reserve(size_t(mMaxScriptLength));
}

WebViewEditorDelegate::~WebViewEditorDelegate() = default;

void WebViewEditorDelegate::AttachWebView(std::shared_ptr<IWebView> webView) { mWebView = std::move(webView); }

void WebViewEditorDelegate::SetMaxScriptLength(int length)
{
    // Sets only the reserved room: the senders do not cut a longer script, and the buffer grows
    // for it.
    mMaxScriptLength = std::max(0, length);
    mScript.reserve(size_t(mMaxScriptLength));
}

bool WebViewEditorDelegate::LoadFile(const std::string& utf8Path, const char* bundleId)
{
    return mWebView && mWebView->LoadFile(utf8Path);
}

bool WebViewEditorDelegate::EvaluateScript(std::string_view script)
{
    if (!IsOnUIThread() || !mWebView)
        return false;
    mWebView->EvaluateScript(script);
    return true;
}

// Makes no thread check; the senders do that before they touch mScript.
void WebViewEditorDelegate::Evaluate()
{
    if (mWebView)
        mWebView->EvaluateScript(mScript);
}

void* WebViewEditorDelegate::OpenWindow(void* parent)
{
    std::shared_ptr<IWebView> webView = CreateWebView(parent);
    if (!webView)
        return nullptr;
    // Attached before its handle is asked for, so a view without a native window is in use
    // although null is returned.
    AttachWebView(webView);
    return webView->GetWindowHandle();
}

void WebViewEditorDelegate::CloseWindow()
{
    DetachWebView();
    OnUIClose();
}

void WebViewEditorDelegate::OnParentWindowResize(int width, int height)
{
    if (mWebView)
        mWebView->SetBounds(0, 0, width, height);
}

void WebViewEditorDelegate::ResizeFromPage(int width, int height)
{
    if (mWebView)
        mWebView->SetBounds(0, 0, width, height);
    EditorResize(width, height);
}

void WebViewEditorDelegate::OnWebViewReady()
{
    if (mEditorInitFunc)
        mEditorInitFunc();
}

void WebViewEditorDelegate::OnWebContentLoaded()
{
    // Sent with tag -1 and ahead of OnUIOpen, so the page has the parameter list before the values
    // that follow.
    const std::string params = MakeParamsMessage();
    SendArbitraryMsgFromDelegate(-1, int(params.size()), params.data());
    OnUIOpen();
}

void WebViewEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
    if (!IsOnUIThread())
        return;
    // Plain values are mapped to the normalized range for the page; an index without a parameter
    // goes out unconverted.
    if (!normalized)
        if (const IParam* param = GetParam(paramIdx))
            value = param->ToNormalized(value);
    // Index 3 at 0.5 gives SPVFD(3, 0.500000).
    mScript.assign("SPVFD(");
    text::AppendInt(mScript, paramIdx);
    mScript += ", ";
    text::AppendFixed(mScript, value, 6);
    mScript += ')';
    Evaluate();
}

void WebViewEditorDelegate::SendControlValueFromDelegate(int ctrlTag, double value)
{
    if (!IsOnUIThread())
        return;
    mScript.assign("SCVFD(");
    text::AppendInt(mScript, ctrlTag);
    mScript += ", ";
    text::AppendFixed(mScript, value, 6);
    mScript += ')';
    Evaluate();
}

void WebViewEditorDelegate::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data)
{
    if (!IsOnUIThread())
        return;
    // A null pointer or a size below one sends an empty payload.
    const int size = (data != nullptr && dataSize > 0) ? dataSize : 0;
    mScript.assign("SCMFD(");
    text::AppendInt(mScript, ctrlTag);
    mScript += ", ";
    text::AppendInt(mScript, msgTag);
    mScript += ", ";
    text::AppendInt(mScript, size);
    // Base64 has no quote or backslash, so the payload can stand in a script string unescaped.
    mScript += ", '";
    Base64EncodeAppend(mScript, data, size_t(size));
    mScript += "')";
    Evaluate();
}

void WebViewEditorDelegate::SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data)
{
    if (!IsOnUIThread())
        return;
    // Unlike SCMFD, the size sent is that of the encoded text plus one: three bytes become four
    // characters and the field reads 5.
    const int size = (data != nullptr && dataSize > 0) ? dataSize : 0;
    mScript.assign("SAMFD(");
    text::AppendInt(mScript, msgTag);
    mScript += ", ";
    // The page reads this field only to skip empty messages: the base64 text and its terminator.
    text::AppendInt(mScript, size > 0 ? (long long)Base64EncodedLength(size_t(size)) + 1 : 0);
    mScript += ", '";
    Base64EncodeAppend(mScript, data, size_t(size));
    mScript += "')";
    Evaluate();
}

std::string WebViewEditorDelegate::MakeParamsMessage() const
{
    // The ordered type writes keys in the order they are set; the plain one would sort them.
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (int i = 0; i < NParams(); ++i) {
        const IParam* param = GetParam(i);
        nlohmann::ordered_json entry;
        // The same index the page sends back as paramIdx.
        entry["id"] = i;
        entry["name"] = param->GetName();
        entry["type"] = param->GetTypeName();
        entry["min"] = param->GetMin();
        entry["max"] = param->GetMax();
        entry["default"] = param->GetDefault();
        entry["display_type"] = param->IsExponential() ? 1 : 0;
        entry["rate"] = "control";
        params.push_back(std::move(entry));
    }
    nlohmann::ordered_json message;
    message["id"] = "params";
    message["params"] = std::move(params);
    // Compact output. Names that are not valid UTF-8 get replacement characters, since the default
    // handler would throw.
    return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool WebViewEditorDelegate::OnMessageFromWebView(std::string_view jsonText)
{
    if (jsonText.size() > kMaxPageMessageBytes)
        return false;
    // With exceptions off, bad text gives a discarded value instead of throwing.
    const Json message = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return false;
    const auto msgIt = message.find("msg");
    if (msgIt == message.end() || !msgIt->is_string())
        return false;
    // A reference into message, valid while that lives.
    const std::string& kind = msgIt->get_ref<const std::string&>();

    if (kind == "SPVFUI") {
        int paramIdx = -1;
        double value = 0.0;
        if (!ReadInt(message, "paramIdx", paramIdx) || !ValidParamIdx(paramIdx) || !ReadNumber(message, "value", value))
            return false;
        // Values outside 0 to 1 are accepted and pulled to the nearer end: 1.2 arrives as 1.
        SendParameterValueFromUI(paramIdx, std::clamp(value, 0.0, 1.0));
        return true;
    }
    if (kind == "BPCFUI" || kind == "EPCFUI") {
        int paramIdx = -1;
        if (!ReadInt(message, "paramIdx", paramIdx) || !ValidParamIdx(paramIdx))
            return false;
        if (kind == "BPCFUI")
            BeginInformHostOfParamChangeFromUI(paramIdx);
        else
            EndInformHostOfParamChangeFromUI(paramIdx);
        return true;
    }
    if (kind == "SAMFUI") {
        int msgTag = 0, ctrlTag = 0;
        if (!ReadInt(message, "msgTag", msgTag) || !ReadInt(message, "ctrlTag", ctrlTag))
            return false;
        std::vector<uint8_t> bytes;
        const auto dataIt = message.find("data");
        // A string must decode as Base64; a number, null or no data at all means an empty payload;
        // other types are refused.
        if (dataIt != message.end() && dataIt->is_string()) {
            if (!Base64Decode(dataIt->get_ref<const std::string&>(), bytes))
                return false;
        } else if (dataIt != message.end() && !dataIt->is_number() && !dataIt->is_null()) {
            return false;
        }
        SendArbitraryMsgFromUI(msgTag, ctrlTag, int(bytes.size()), bytes.empty() ? nullptr : bytes.data());
        return true;
    }
    if (kind == "SMMFUI") {
        int status = 0, data1 = 0, data2 = 0;
        if (!ReadInt(message, "statusByte", status) || !ReadInt(message, "dataByte1", data1) ||
            !ReadInt(message, "dataByte2", data2))
            return false;
        // Checked before narrowing, where 256 would wrap to 0.
        if (status < 0 || status > 255 || data1 < 0 || data1 > 255 || data2 < 0 || data2 > 255)
            return false;
        SendMidiMsgFromUI(IMidiMsg{0, uint8_t(status), uint8_t(data1), uint8_t(data2)});
        return true;
    }
    if (kind == "SKPFUI") {
        IKeyPress key;
        if (!ReadInt(message, "keyCode", key.keyCode))
            return false;
        // Optional: without a string here the key keeps its empty text.
        const auto textIt = message.find("utf8");
        if (textIt != message.end() && textIt->is_string())
            key.utf8 = textIt->get<std::string>();
        key.shift = ReadBool(message, "shift");
        key.ctrl = ReadBool(message, "ctrl");
        key.alt = ReadBool(message, "alt");
        // Without isUp the event counts as a key press.
        if (ReadBool(message, "isUp"))
            OnKeyUp(key);
        else
            OnKeyDown(key);
        return true;
    }
    return false;
}

} // namespace nuvel
