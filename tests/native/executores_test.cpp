// The command runtime's thread pools: every task runs once whether a thread is running, polling or
// asleep when it arrives; the serial pool keeps the order; stopping runs what is queued and does
// not wait out a poll; growth stops at the maximum.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apoio/pasta_temp.hpp"
#include "comum/executores.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

struct Forma {
  const char* nome;  // also the threads' name, for counting them
  std::size_t minimo, maximo;
  std::chrono::microseconds espera_ativa;
};

std::size_t threads_com_nome(const std::string& nome) {
  std::size_t n = 0;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
    n += teste::ler_arquivo(t.path() / "comm") == nome + "\n";
  return n;
}

// The gap between the end of a sender's task and its next one: mostly swept in 10 ns steps across
// the end of the pool's poll, so that sends land before it, on it and just after it (a thread
// taking the lock to go to sleep); now and then none, or a sleep that finds the thread asleep.
void pausa(std::size_t i, std::chrono::microseconds espera_ativa) {
  if (i % 10 == 9) {
    std::this_thread::sleep_for(50us);
    return;
  }
  if (i % 10 == 8) return;
  const auto p = std::chrono::nanoseconds(espera_ativa) - 2us + std::chrono::nanoseconds((i * 7 % 500) * 10);
  const auto fim = std::chrono::steady_clock::now() + p;
  while (std::chrono::steady_clock::now() < fim) pausa_de_cpu();
}

// Senders each waiting (awake, so that their next send keeps its place against the pool's poll)
// for their task before sending the next. A lost wake-up leaves a task in the queue and its
// sender waiting; with one sender nothing else comes to rescue it.
TEST(Pool, TarefaChegandoEnquantoAThreadVaiDormirNuncaSePerde) {
  struct Caso {
    Forma forma;
    std::size_t remetentes;
  };
  const Caso casos[] = {
      {{"serial-ativa", 1, 1, 20us}, 1},
      {{"serial-ativa-4", 1, 1, 20us}, 4},
      {{"serial-dorme", 1, 1, 0us}, 1},
      {{"serial-programa", 1, 1, Executores::kEsperaAtivaComandos}, 1},
      {{"quatro-ativas", 4, 4, 20us}, 4},
      {{"cresce-ativa", 1, 4, 20us}, 3},
      {{"cresce-dorme", 2, 16, 0us}, 3},
  };
  constexpr std::size_t kPorRemetente = 3000;
  for (const auto& [f, remetentes] : casos) {
    SCOPED_TRACE(f.nome);
    std::vector<std::atomic<int>> vezes(remetentes * kPorRemetente);
    std::atomic<bool> perdida = false;
    {
      Pool pool(f.nome, f.minimo, f.maximo, f.espera_ativa);
      std::vector<std::thread> threads;
      for (std::size_t r = 0; r < remetentes; ++r)
        threads.emplace_back([&, r] {
          for (std::size_t i = 0; i < kPorRemetente && !perdida; ++i) {
            auto feita = std::make_shared<std::atomic<bool>>(false);
            const std::size_t n = r * kPorRemetente + i;
            pool.enviar([&vezes, n, feita] {
              ++vezes[n];
              feita->store(true, std::memory_order_release);
            });
            if (!esperar_ativamente(10s, [&] { return feita->load(std::memory_order_acquire); })) perdida = true;
            pausa(i + r, f.espera_ativa);
          }
        });
      for (auto& t : threads) t.join();
      ASSERT_FALSE(perdida) << "uma tarefa ficou na fila sem thread que a pegasse";
    }
    EXPECT_TRUE(std::all_of(vezes.begin(), vezes.end(), [](const std::atomic<int>& v) { return v == 1; }));
  }
}

// One after another, never two at once, in the order each sender sent, through bursts and gaps
// that let the serial thread poll and sleep in between.
TEST(Pool, SerialEmOrdemSemDuasAoMesmoTempo) {
  constexpr int kRemetentes = 3, kPorRemetente = 2000;
  std::mutex mu;
  std::vector<std::vector<int>> ordem(kRemetentes);
  std::atomic<int> correndo = 0, maximo = 0;
  std::vector<std::future<void>> ultimas;
  {
    Pool pool("serial-ordem", 1, 1, Executores::kEsperaAtivaComandos);
    std::vector<std::thread> remetentes;
    std::vector<std::promise<void>> fins(kRemetentes);
    for (auto& p : fins) ultimas.push_back(p.get_future());
    for (int r = 0; r < kRemetentes; ++r)
      remetentes.emplace_back([&, r] {
        for (int i = 0; i < kPorRemetente; ++i) {
          pool.enviar([&, r, i] {
            const int agora = ++correndo;
            int m = maximo;
            while (agora > m && !maximo.compare_exchange_weak(m, agora)) {
            }
            {
              std::lock_guard lk(mu);
              ordem[r].push_back(i);
            }
            --correndo;
            if (i == kPorRemetente - 1) fins[r].set_value();
          });
          if (i % 7 == 6) pausa(static_cast<std::size_t>(i / 7), Executores::kEsperaAtivaComandos);  // bursts of seven
        }
      });
    for (auto& t : remetentes) t.join();
    for (auto& f : ultimas) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(maximo, 1);
  std::vector<int> esperado(kPorRemetente);
  for (int i = 0; i < kPorRemetente; ++i) esperado[i] = i;
  for (int r = 0; r < kRemetentes; ++r) EXPECT_EQ(ordem[r], esperado) << "remetente " << r;
}

// A task that throws is reported and the thread goes on to the next one.
TEST(Pool, TarefaQueLancaNaoDerrubaAThread) {
  Pool pool("serial-lanca", 1, 1, Executores::kEsperaAtivaComandos);
  pool.enviar([] { throw std::runtime_error("de propósito"); });
  pool.enviar([] { throw 42; });
  std::promise<std::string> p;
  auto f = p.get_future();
  pool.enviar([&p] {
    char nome[16] = {};
    pthread_getname_np(pthread_self(), nome, sizeof nome);
    p.set_value(nome);
  });
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), "serial-lanca");
}

// Destroying a pool whose thread is polling (here for an hour) ends at once, after running every
// task still queued; threads asleep end too.
TEST(Pool, DestruidaEnquantoEsperaAtivaTerminaERodaOQueEstaNaFila) {
  struct Caso {
    std::size_t threads;
    int na_fila;
  };
  for (const Caso c : {Caso{1, 0}, Caso{1, 50}, Caso{3, 0}, Caso{3, 50}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.na_fila << " na fila");
    auto pool = std::make_unique<Pool>("destruida", c.threads, c.threads, std::chrono::hours(1));
    std::atomic<int> rodadas = 0;
    std::promise<void> primeira;
    pool->enviar([&] { primeira.set_value(); });
    ASSERT_EQ(primeira.get_future().wait_for(10s), std::future_status::ready);  // now it polls
    // Tasks queued behind one that holds a thread until the destruction has begun.
    std::promise<void> soltar;
    auto solta = soltar.get_future().share();
    if (c.na_fila > 0) {
      for (std::size_t t = 0; t < c.threads; ++t) pool->enviar([solta] { solta.wait(); });
      for (int i = 0; i < c.na_fila; ++i) pool->enviar([&] { ++rodadas; });
    }
    std::promise<void> destruida;
    auto fim = destruida.get_future();
    std::thread([p = std::move(pool), &destruida]() mutable {
      p.reset();
      destruida.set_value();
    }).detach();
    soltar.set_value();
    ASSERT_EQ(fim.wait_for(10s), std::future_status::ready) << "a destruição esperou a espera ativa";
    EXPECT_EQ(rodadas, c.na_fila);
  }
}

// A burst of held tasks grows the pool to its maximum and no further, polling or not; the rest wait
// their turn, and a second burst finds the same threads.
TEST(Pool, CresceAteOMaximoENaoAlem) {
  const Forma formas[] = {
      {"cresce-ate-4", 1, 4, 20us},
      {"bloqueio-igual", 2, Executores::kMaximoBloqueantes, 0us},
      {"bloqueio-ativa", 2, Executores::kMaximoBloqueantes, 20us},
  };
  for (const auto& f : formas) {
    SCOPED_TRACE(f.nome);
    Pool pool(f.nome, f.minimo, f.maximo, f.espera_ativa);
    for (int rodada = 0; rodada < 2; ++rodada) {
      std::mutex mu;
      std::condition_variable cv;
      std::size_t rodando = 0, maximo = 0, feitas = 0;
      bool liberar = false;
      const std::size_t total = 3 * f.maximo;
      for (std::size_t i = 0; i < total; ++i)
        pool.enviar([&] {
          std::unique_lock lk(mu);
          maximo = std::max(maximo, ++rodando);
          cv.notify_all();
          cv.wait(lk, [&] { return liberar; });
          --rodando;
          ++feitas;
          cv.notify_all();
        });
      std::unique_lock lk(mu);
      ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return rodando == f.maximo; }));
      EXPECT_EQ(threads_com_nome(f.nome), f.maximo);
      liberar = true;
      cv.notify_all();
      ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return feitas == total; }));
      EXPECT_EQ(maximo, f.maximo);
    }
    EXPECT_EQ(threads_com_nome(f.nome), f.maximo);
  }
}

}  // namespace
}  // namespace zelt
