// The network strip under the console: the proxy both programs use and the run's receive limit, each
// taken at once and saved as it changes, so Krastel's next scan already goes through a new proxy.
#include "velmora/window/velmora_window.h"

#include "gui/network_settings.h"
#include "net/http_transport.h"
#include "velmora/engine/velmora_texts.h"
#include "velmora/window/velmora_window_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

using namespace velmora_layout;

namespace {

// A limit past this is no limit anyone would notice (4 GiB a second).
constexpr int kMostRateLimit = 4 * 1024 * 1024;

} // namespace

QWidget* VelmoraWindow::buildNetworkStrip() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QString::fromUtf8("网络设置"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 0, 10, 0);

    auto* proxyLabel = new QLabel(qt(velmora_text::proxyLabel()), strip);
    proxyLabel->setObjectName(QString::fromUtf8("标签_代理"));
    proxyLabel->setMinimumWidth(proxyLabel->sizeHint().width());
    row->addWidget(proxyLabel);
    proxy_ = new QLineEdit(strip);
    proxy_->setObjectName(QString::fromUtf8("编辑框_代理"));
    proxy_->setPlaceholderText(qt(velmora_text::proxyPlaceholder()));
    proxy_->setToolTip(qt(velmora_text::proxyTip()));
    proxy_->setText(savedProxy());
    applyProxy(proxy_->text());
    proxyLabel->setBuddy(proxy_);
    // Taken when the typing is done, not at every key: a half-typed address must not reach a transfer.
    connect(proxy_, &QLineEdit::editingFinished, this, [this] {
        applyProxy(proxy_->text());
        saveProxy(proxy_->text());
    });
    row->addWidget(proxy_, 1);
    row->addSpacing(8);

    auto* rateLabel = new QLabel(qt(velmora_text::rateLimitLabel()), strip);
    rateLabel->setObjectName(QString::fromUtf8("标签_限速"));
    rateLabel->setMinimumWidth(rateLabel->sizeHint().width());
    row->addWidget(rateLabel);
    rateLimit_ = new QSpinBox(strip);
    rateLimit_->setObjectName(QString::fromUtf8("编辑框_限速"));
    rateLimit_->setRange(0, kMostRateLimit);
    rateLimit_->setSuffix(qt(velmora_text::rateLimitUnit()));
    rateLimit_->setSpecialValueText(qt(velmora_text::rateLimitNone()));
    rateLimit_->setToolTip(qt(velmora_text::rateLimitTip()));
    rateLimit_->setValue(savedRateLimit());
    rateLabel->setBuddy(rateLimit_);
    // The limit is the whole process's: a change holds for the transfers already running.
    const auto applyRate = [](int kib) { net::setHttpRateLimit(static_cast<long long>(kib) * 1024); };
    applyRate(rateLimit_->value());
    connect(rateLimit_, &QSpinBox::valueChanged, this, [applyRate](int kib) {
        applyRate(kib);
        saveRateLimit(kib);
    });
    row->addWidget(rateLimit_);
    return strip;
}
